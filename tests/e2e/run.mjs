// Real-program tests: the built program under a display of our own (Xvfb with
// openbox), driven over the DevTools protocol against the local community
// server, on node's own test runner.
//
//   node --test-force-exit [--test-reporter=tap] tests/e2e/run.mjs [--only SUBSTRING]
//
// (--test-force-exit: the WebRTC peers of the voice groups leave timers
// behind them that would keep the run from ending.)
//
// BUILD_DIR names the build folder (default "build"); the program is
// $BUILD_DIR/nimbo. --only runs the groups whose file or group name contains
// the text. Each group is one test and each of its checks a subtest; the
// runner's own summary closes the run. Screenshots and the program's logs go
// to tests/e2e/out/<time>/. The run ends by itself: every wait is bounded and
// every process it started is ended, whatever happens.
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { Display } from './lib/display.mjs';
import { OutsideGuard } from './lib/offline.mjs';
import { Community } from './lib/community.mjs';
import { Runner } from './lib/runner.mjs';
import { ROOT, programPath, tempRoot } from './lib/nimbo.mjs';
import { stopAll, liveCount } from './lib/proc.mjs';

const HERE = path.dirname(fileURLToPath(import.meta.url));
const TIME_LIMIT_MS = Number(process.env.NIMBO_E2E_TIME_LIMIT_MS) || 15 * 60 * 1000;

function parseArgs(argv) {
  const args = { only: null };
  for (let i = 0; i < argv.length; i += 1) {
    const a = argv[i];
    if (a === '--only') {
      if (i + 1 >= argv.length) throw new Error(`${a} needs a value`);
      args.only = argv[(i += 1)];
    } else {
      throw new Error(`unknown argument: ${a} (use --only SUBSTRING)`);
    }
  }
  return args;
}

let args;
try {
  args = parseArgs(process.argv.slice(2));
} catch (e) {
  console.error(`e2e: ${e.message}`);
  process.exit(2);
}

const stamp = new Date().toISOString().replace(/[:.]/g, '-');
const outDir = path.join(HERE, 'out', stamp);
fs.mkdirSync(outDir, { recursive: true });
const outShown = `${path.relative(ROOT, outDir)}/`;

let runner = null;
let tmp = null;
let display = null;
let guard = null;
let closed = false;

// Ends every process the run started and removes its temporary folders.
async function closeAll() {
  if (closed) return;
  closed = true;
  if (runner) runner.stop();
  await stopAll().catch(() => {});
  if (guard) await guard.close().catch(() => {});
  if (display) await display.close().catch(() => {});
  await stopAll().catch(() => {});
  if (tmp) fs.rmSync(tmp, { recursive: true, force: true });
}

// The whole run has a time limit: past it everything is ended and the run fails.
const watchdog = setTimeout(async () => {
  console.log(`\ne2e: time limit of ${TIME_LIMIT_MS / 1000} s reached; stopping everything`);
  await closeAll();
  process.exit(1);
}, TIME_LIMIT_MS);
watchdog.unref();
for (const sig of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
  process.on(sig, async () => {
    console.log(`\ne2e: stopped by ${sig}`);
    await closeAll();
    process.exit(1);
  });
}
process.on('unhandledRejection', (e) => {
  // A late rejection of an abandoned wait (after a time-out) is not a fault.
  if (process.env.NIMBO_E2E_DEBUG) console.log(`e2e: late rejection: ${e?.message ?? e}`);
});

// Every group of every *.e2e.mjs file, loaded before the first test is declared.
const files = fs.readdirSync(HERE).filter((f) => f.endsWith('.e2e.mjs')).sort();
const loaded = [];
for (const file of files) {
  try {
    loaded.push({ file, groups: (await import(pathToFileURL(path.join(HERE, file)).href)).default });
  } catch (e) {
    loaded.push({ file, error: e });
  }
}
const selected = (file, g) => !args.only || `${file} ${g.name}`.includes(args.only);

before(async () => {
  console.log(`real-program tests: ${programPath()}`);
  console.log(`screenshots and logs: ${outShown}`);
  tmp = tempRoot();
  display = await Display.open();
  guard = await OutsideGuard.open();
  const community = await Community.open();
  console.log(`display ${display.name}; outside traffic refused by the proxy on 127.0.0.1:${guard.port}`);
  runner = new Runner({ display, guard, outDir, tmpRoot: tmp, community, only: args.only });
});

after(async () => {
  const hosts = guard ? guard.hosts() : [];
  const failures = runner ? runner.failures : [];
  await closeAll();
  const leaked = liveCount();
  if (hosts.length) console.log(`\nrefused on the way out of this machine: ${hosts.join(', ')}`);
  if (failures.length) {
    console.log('\nfailed:');
    for (const f of failures) console.log(`  ${f.name}`);
  }
  console.log(`\nscreenshots and logs: ${outShown}`);
  if (process.env.NIMBO_E2E_DEBUG) {
    setTimeout(() => console.log(`e2e: still open: ${process.getActiveResourcesInfo().join(", ")}`), 3000).unref();
  }
  if (leaked > 0) {
    console.log(`e2e: ${leaked} child processes did not end`);
    process.exitCode = 1;
  }
});

let declared = 0;
for (const { file, groups, error } of loaded) {
  if (error) {
    test(`${file} (load)`, () => {
      throw error;
    });
    continue;
  }
  for (const g of groups) {
    if (!selected(file, g)) continue;
    declared += 1;
    // The group keeps its own time limit (inside runGroup); this one only
    // keeps a hung clean-up from holding the run.
    test(g.name, { timeout: g.timeout + 60000 }, (nt) => runner.runGroup(file, g, nt));
  }
}
if (declared === 0) console.log(`no group matched${args.only ? ` "${args.only}"` : ''}`);

// The engine is fenced in (see lib/offline.mjs); whatever it still tried to
// reach outside this machine during the run is a fault of the program.
test('nothing left this machine', () => {
  const hosts = guard ? guard.hosts() : [];
  if (hosts.length) throw new Error(`refused on the way out of this machine: ${hosts.join(', ')}`);
});
