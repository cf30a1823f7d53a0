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
//
// Independent groups run side by side, each on a lane of its own (a display
// and an outside guard; each group has its own community server and data
// folders anyway): NIMBO_E2E_JOBS at once, by default a third of the cores.
// A group that says it runs alone (group(name, body, { alone: why }), where it
// is written) runs after the others, while no other group does. Waits and
// limits are stretched by the machine's scale (lib/scale.mjs,
// NIMBO_E2E_SCALE); the whole run has a limit too (NIMBO_E2E_TIME_LIMIT_MS).
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { Display } from './lib/display.mjs';
import { OutsideGuard } from './lib/offline.mjs';
import { Community } from './lib/community.mjs';
import { Runner } from './lib/runner.mjs';
import { plan, scaled, setScale } from './lib/scale.mjs';
import { ROOT, programPath, tempRoot } from './lib/nimbo.mjs';
import { stopAll, liveCount } from './lib/proc.mjs';

const HERE = path.dirname(fileURLToPath(import.meta.url));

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
let machine;
try {
  args = parseArgs(process.argv.slice(2));
  machine = plan();
  setScale(machine.scale);
} catch (e) {
  console.error(`e2e: ${e.message}`);
  process.exit(2);
}

const began = Date.now();
const stamp = new Date().toISOString().replace(/[:.]/g, '-');
const outDir = path.join(HERE, 'out', stamp);
fs.mkdirSync(outDir, { recursive: true });
const outShown = `${path.relative(ROOT, outDir)}/`;

let tmp = null;
const lanes = [];
let closed = false;
const runner = new Runner({ outDir });
// The tests declared outside the groups' own: a file that did not load, and
// the closing look at what tried to leave the machine.
let others = 1;

// Every host that any lane's guard refused.
const refusedHosts = () => [...new Set(lanes.flatMap((lane) => lane.guard?.hosts() ?? []))];

// Ends every process the run started and removes its temporary folders.
async function closeAll() {
  if (closed) return;
  closed = true;
  runner.cut(signalled ? 'the run was stopped' : 'the run is ending');
  await stopAll().catch(() => {});
  for (const lane of lanes) {
    if (lane.guard) await lane.guard.close().catch(() => {});
    if (lane.display) await lane.display.close().catch(() => {});
  }
  await stopAll().catch(() => {});
  if (tmp) fs.rmSync(tmp, { recursive: true, force: true });
}

// The way out when the runner's own report cannot end the run: everything is
// stopped, and the counts so far close the output as the runner's summary
// would, every group that did not end and every other test counted as failed.
let ending = false;
async function endNow(why) {
  if (ending) return;
  ending = true;
  console.log(`\ne2e: ${why}; stopping everything`);
  await closeAll();
  const open = runner.entries.filter((entry) => !entry.ended).length;
  const pass = runner.tally.pass;
  const fail = runner.tally.fail + open + others;
  console.log(`# tests ${pass + fail}\n# pass ${pass}\n# fail ${fail}\n# cancelled 0`);
  process.exit(1);
}

// The whole run has a time limit. Past it no group starts and the running
// ones are stopped; each of them and each that did not run is reported as
// failed beside the checks that ran. Should the report not end after that,
// endNow ends the run.
const limitText = `the whole-run limit of ${Math.round(machine.limitMs / 1000)} s was reached`;
const watchdog = setTimeout(() => {
  console.log(`\ne2e: ${limitText}: no further group starts, the running ones are stopped`);
  runner.cut(limitText);
  setTimeout(() => endNow('the run did not end after its limit'), scaled(120000)).unref();
}, machine.limitMs);
watchdog.unref();
// A signal stops every process of the run at once; the groups then end and
// the runner reports them, those cut and those not run as failed, and ends
// the run with its summary. A second signal, or a report that does not end,
// ends it at once.
let signalled = false;
for (const sig of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
  process.on(sig, () => {
    if (signalled) {
      endNow(`stopped by ${sig} again`);
      return;
    }
    signalled = true;
    console.log(`\ne2e: stopped by ${sig}; every process of the run is stopped`);
    closeAll();
    setTimeout(() => endNow('the run did not end after the signal'), scaled(15000)).unref();
  });
}
// Nobody reads the output any more (`| head`): the run ends at once, and
// with it, on the way out, every process it started. Unheard, the error
// would end node from inside its test runner's own handler, which skips
// the way out.
process.stdout.on('error', (e) => {
  if (e.code === 'EPIPE') process.exit(1);
});
process.on('exit', () => {
  if (tmp) fs.rmSync(tmp, { recursive: true, force: true });
});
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

// The groups in the order they run: those that share the machine first, then
// those that run alone.
const chosen = loaded.flatMap(({ file, groups }) => (groups ?? [])
  .filter((g) => selected(file, g))
  .map((g) => ({ file, g, alone: Boolean(g.alone) })));
const order = [...chosen.filter((c) => !c.alone), ...chosen.filter((c) => c.alone)];
const laneCount = Math.max(1, Math.min(machine.lanes, chosen.filter((c) => !c.alone).length));

before(async () => {
  console.log(`real-program tests: ${programPath()}`);
  console.log(`screenshots and logs: ${outShown}`);
  console.log(`${laneCount} group${laneCount === 1 ? '' : 's'} at once; waits ×${machine.scale} (${machine.why}); `
    + `whole-run limit ${Math.round(machine.limitMs / 1000)} s`);
  tmp = tempRoot();
  for (let i = 0; i < laneCount; i += 1) {
    const lane = {};
    lanes.push(lane);
    lane.display = await Display.open();
    lane.guard = await OutsideGuard.open();
    console.log(`display ${lane.display.name}; outside traffic refused by the proxy on 127.0.0.1:${lane.guard.port}`);
  }
  runner.start({ lanes, tmpRoot: tmp, community: await Community.open() });
});

after(async () => {
  const hosts = refusedHosts();
  const failures = runner.failures;
  await closeAll();
  const leaked = liveCount();
  if (hosts.length) console.log(`\nrefused on the way out of this machine: ${hosts.join(', ')}`);
  if (failures.length) {
    console.log('\nfailed:');
    for (const f of failures) console.log(`  ${f.name}`);
  }
  console.log(`\n${order.length} groups in ${Math.round((Date.now() - began) / 1000)} s; screenshots and logs: ${outShown}`);
  if (process.env.NIMBO_E2E_DEBUG) {
    setTimeout(() => console.log(`e2e: still open: ${process.getActiveResourcesInfo().join(', ')}`), 3000).unref();
  }
  if (leaked > 0) {
    console.log(`e2e: ${leaked} child processes did not end`);
    process.exitCode = 1;
  }
});

for (const { file, error } of loaded) {
  if (!error) continue;
  others += 1;
  test(`${file} (load)`, () => {
    throw error;
  });
}
for (const { file, g } of order) {
  const entry = runner.add(file, g);
  test(g.name, (nt) => runner.report(entry, nt));
}
if (order.length === 0) console.log(`no group matched${args.only ? ` "${args.only}"` : ''}`);

// The engine is fenced in (see lib/offline.mjs); whatever it still tried to
// reach outside this machine during the run is a fault of the program.
test('nothing left this machine', () => {
  const hosts = refusedHosts();
  if (hosts.length) throw new Error(`refused on the way out of this machine: ${hosts.join(', ')}`);
});
