// Real-program tests: the built program under a display of our own (Xvfb with
// openbox), driven over the DevTools protocol against the local community
// server.
//
//   node tests/e2e/run.mjs [--counts FILE] [--only SUBSTRING]
//
// BUILD_DIR names the build folder (default "build"); the program is
// $BUILD_DIR/nimbo. --only runs the groups whose file or group name contains
// the text. Screenshots and the program's logs go to tests/e2e/out/<time>/.
// FILE receives "passed failed". The run ends by itself: every wait is bounded
// and every process it started is ended, whatever happens.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { Display } from './lib/display.mjs';
import { OutsideGuard } from './lib/offline.mjs';
import { Community } from './lib/community.mjs';
import { Runner } from './lib/runner.mjs';
import { ROOT, programPath, tempRoot } from './lib/nimbo.mjs';
import { stopAll, liveCount } from './lib/proc.mjs';

const HERE = path.dirname(fileURLToPath(import.meta.url));
const TIME_LIMIT_MS = Number(process.env.NIMBO_E2E_TIME_LIMIT_MS) || 8 * 60 * 1000;

function parseArgs(argv) {
  const args = { counts: null, only: null };
  for (let i = 0; i < argv.length; i += 1) {
    const a = argv[i];
    if (a === '--counts' || a === '--only') {
      if (i + 1 >= argv.length) throw new Error(`${a} needs a value`);
      args[a.slice(2)] = argv[(i += 1)];
    } else {
      throw new Error(`unknown argument: ${a} (use --counts FILE, --only SUBSTRING)`);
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
let finished = false;

async function finish(reason) {
  if (finished) return;
  finished = true;
  if (runner) runner.stop();
  let passed = runner ? runner.passed : 0;
  let failed = runner ? runner.failed : 0;
  if (reason) {
    console.log(`\ne2e: ${reason}`);
    failed += 1;
  }
  await stopAll().catch(() => {});
  if (guard) await guard.close().catch(() => {});
  if (display) await display.close().catch(() => {});
  await stopAll().catch(() => {});
  if (tmp) fs.rmSync(tmp, { recursive: true, force: true });
  if (liveCount() > 0) {
    console.log(`e2e: ${liveCount()} child processes did not end; killing them`);
    failed += 1;
  }
  if (guard && guard.hosts().length) {
    console.log(`\nrefused on the way out of this machine: ${guard.hosts().join(', ')}`);
  }
  if (runner && runner.failures.length) {
    console.log('\nfailed:');
    for (const f of runner.failures) console.log(`  ${f.name}`);
  }
  console.log(`\nscreenshots and logs: ${outShown}`);
  console.log(`real program: ${passed} passed, ${failed} failed`);
  if (args.counts) fs.writeFileSync(args.counts, `${passed} ${failed}\n`);
  process.exit(failed > 0 ? 1 : 0);
}

const watchdog = setTimeout(() => {
  finish(`time limit of ${TIME_LIMIT_MS / 1000} s reached; stopping everything`);
}, TIME_LIMIT_MS);
watchdog.unref();
for (const sig of ['SIGINT', 'SIGTERM', 'SIGHUP']) process.on(sig, () => finish(`stopped by ${sig}`));
process.on('uncaughtException', (e) => finish(`internal fault of the harness: ${e.stack || e}`));
process.on('unhandledRejection', (e) => {
  // A late rejection of an abandoned wait (after a time-out) is not a fault.
  if (process.env.NIMBO_E2E_DEBUG) console.log(`e2e: late rejection: ${e?.message ?? e}`);
});

async function main() {
  console.log(`real-program tests: ${programPath()}`);
  console.log(`screenshots and logs: ${outShown}`);
  tmp = tempRoot();
  display = await Display.open();
  guard = await OutsideGuard.open();
  const community = await Community.open();
  console.log(`display ${display.name}; outside traffic refused by the proxy on 127.0.0.1:${guard.port}`);
  runner = new Runner({ display, guard, outDir, tmpRoot: tmp, community, only: args.only });

  const files = fs.readdirSync(HERE).filter((f) => f.endsWith('.e2e.mjs')).sort();
  let ran = 0;
  for (const file of files) {
    let groups;
    try {
      groups = (await import(pathToFileURL(path.join(HERE, file)).href)).default;
    } catch (e) {
      runner.record(`${file} › (load)`, false, 0, e);
      continue;
    }
    for (const g of groups) {
      if (!runner.selected(file, g)) continue;
      ran += 1;
      await runner.runGroup(file, g);
    }
  }
  if (ran === 0) console.log(`\nno group matched${args.only ? ` "${args.only}"` : ''}`);
}

main().then(() => finish(), (e) => finish(`set-up failed: ${e.stack || e.message}`));
