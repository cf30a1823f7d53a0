// Groups of checks that share one start of the program, run on lanes and
// reported on node's own test runner.
//
// A test file exports an array of groups. A group is an async function that
// gets a context `t`: it starts what it needs (t.app, t.community, t.home) and
// runs named checks (t.check). A check made with t.must stops the group when it
// fails (later checks depend on it, and are not run). Whatever the group
// started is ended when it finishes, fails, times out or the run is cut short.
//
// A lane is a display of its own with an outside guard of its own. One group
// at a time runs on a lane; a group that says it runs alone (group(name, body,
// { alone: why })) runs while no other does.
// What a group does is kept as it happens and reported as one test of node's
// runner, each check a subtest, in the order the groups were added: a group's
// lines stay together whatever ran beside it.
//
// The limits a group and a check are given, like every wait of the test
// files, are for a quiet machine; they are stretched by the run's scale.
import path from 'node:path';
import { within } from './proc.mjs';
import { Nimbo, Home } from './nimbo.mjs';
import { scaled } from './scale.mjs';

export { scaled } from './scale.mjs';

// A group: its name, its body, its limit, and, for one that must have the
// machine to itself, why (`alone`: what it measures or does that other
// groups beside it would disturb, or that would disturb them).
export function group(name, body, { timeout = 180000, alone = null } = {}) {
  if (alone !== null && !(typeof alone === 'string' && alone.trim())) {
    throw new Error(`group "${name}": alone says why the group runs alone, not ${JSON.stringify(alone)}`);
  }
  return { name, body, timeout, alone };
}

// A t.must check failed: the rest of the group is not run.
class Abort extends Error {}
// The group has ended (done, out of time, or the run cut short): what is left
// of its body is not to go on.
class Ended extends Error {}

// What one group did: its log lines and its checks as they end, and how the
// group ended. The report reads them while they come.
class Entry {
  constructor(file, g, alone) {
    Object.assign(this, { file, group: g, alone });
    this.events = [];
    this.ended = false;
    this.fault = null;
    this.wake = null;
    this.cut = null;
  }

  push(event) {
    if (this.ended) return;
    this.events.push(event);
    this.ring();
  }

  end(fault) {
    if (this.ended) return;
    this.fault = fault;
    this.ended = true;
    this.ring();
  }

  ring() {
    const wake = this.wake;
    this.wake = null;
    wake?.();
  }

  async* stream() {
    let next = 0;
    for (;;) {
      while (next < this.events.length) yield this.events[next++];
      if (this.ended) return;
      await new Promise((resolve) => { this.wake = resolve; });
    }
  }
}

export class Runner {
  constructor({ outDir }) {
    this.outDir = outDir;
    this.entries = [];
    this.failures = [];
    // What ended so far, counted as node's runner counts: each check and each
    // group is one test.
    this.tally = { pass: 0, fail: 0 };
    this.cutReason = null;
    this.wakeDispatch = null;
    this.done = null;
  }

  // A group to run; one that says it runs alone runs while no other group
  // does. Gives the entry that report() takes.
  add(file, g) {
    const entry = new Entry(file, g, Boolean(g.alone));
    this.entries.push(entry);
    return entry;
  }

  // Runs the added groups in their order on the lanes ({display, guard}
  // each): a group on the first free lane, one that runs alone once every
  // lane is free. Their folders go under tmpRoot; `community` starts their
  // servers.
  start({ lanes, tmpRoot, community }) {
    Object.assign(this, { tmpRoot, community });
    this.done = this.dispatch(lanes);
    return this.done;
  }

  async dispatch(lanes) {
    const free = [...lanes];
    const running = new Set();
    let alone = false;
    for (const entry of this.entries) {
      while (!this.cutReason && (alone || (entry.alone ? free.length < lanes.length : free.length === 0))) {
        await new Promise((resolve) => { this.wakeDispatch = resolve; });
      }
      if (this.cutReason) {
        this.notRun(entry);
        continue;
      }
      const lane = free.shift();
      alone = entry.alone;
      const run = this.runGroup(entry, lane).catch((e) => {
        this.tally.fail += 1;
        entry.end(e);
      }).finally(() => {
        if (entry.alone) alone = false;
        free.push(lane);
        running.delete(run);
        this.nudge();
      });
      running.add(run);
    }
    await Promise.all(running);
  }

  nudge() {
    const wake = this.wakeDispatch;
    this.wakeDispatch = null;
    wake?.();
  }

  // Cuts the run short: no group starts any more and the running ones end
  // now, each counted as failed.
  cut(reason) {
    if (this.cutReason) return;
    this.cutReason = reason;
    for (const entry of this.entries) entry.cut?.(reason);
    this.nudge();
  }

  notRun(entry) {
    const error = new Error(`not run: ${this.cutReason}`);
    this.failures.push({ name: `${entry.group.name} › (not run)`, message: error.message });
    this.tally.fail += 1;
    entry.end(error);
  }

  // The body of the group's test of node's runner (`nt`, its context): its
  // log lines, then each check as one subtest, as the group gives them.
  async report(entry, nt) {
    for await (const event of entry.stream()) {
      if (event.log !== undefined) nt.diagnostic(event.log);
      else await nt.test(event.check, () => { if (event.error) throw event.error; });
    }
    if (entry.fault) throw entry.fault;
  }

  // What the program showed when a check failed, if it still runs.
  async shootFailure(apps, name, log) {
    const app = [...apps].reverse().find((a) => a.proc && !a.proc.done && a.page);
    if (!app) return;
    try {
      const file = await within(scaled(5000), app.screenshot(name), 'failure screenshot');
      log(`the page at that moment: ${path.basename(file)}`);
    } catch {
      // the page is gone or hangs: nothing to show
    }
  }

  // Runs one group on a lane; it ends the entry and never rejects.
  async runGroup(entry, lane) {
    const g = entry.group;
    const title = g.name;
    const began = Date.now();
    const cleanups = [];
    const started = [];
    let checks = 0;
    let apps = 0;
    let failed = false;
    let over = false;
    const log = (line) => entry.push({ log: String(line) });
    if (g.alone) log(`runs alone: ${g.alone}`);
    const live = () => {
      if (over) throw new Ended(`group "${title}" has ended`);
    };
    const slug = title.replace(/[^A-Za-z0-9]+/g, '-').replace(/^-|-$/g, '').toLowerCase();
    const t = {
      outDir: this.outDir,
      display: lane.display,
      guard: lane.guard,
      log,
      cleanup: (fn) => cleanups.push(fn),
      home: (name = slug) => new Home(this.tmpRoot, name),
      // Starts the program; it is stopped when the group ends.
      app: async ({ home, apiBaseUrl, label, chromiumFlags, env } = {}) => {
        live();
        apps += 1;
        const app = await Nimbo.start({
          display: lane.display,
          guard: lane.guard,
          home: home || t.home(),
          apiBaseUrl: apiBaseUrl ?? t.deadUrl,
          outDir: this.outDir,
          label: label || `${slug}-${apps}`,
          chromiumFlags,
          env,
        });
        if (over) await app.stop();
        live();
        cleanups.push(() => app.stop());
        started.push(app);
        return app;
      },
      // A fresh local community server for this group.
      community: async (options) => {
        live();
        const server = await this.community.start(options);
        if (over) await server.close();
        live();
        cleanups.push(() => server.close());
        return server;
      },
      deadUrl: this.community.deadUrl,
      shotName: (name) => `${slug}-${name}`,
      check: async (name, fn, { timeout = 30000, must = false } = {}) => {
        live();
        checks += 1;
        const number = checks;
        let value;
        try {
          value = await within(scaled(timeout), Promise.resolve().then(fn), `check "${name}"`);
        } catch (e) {
          if (over) throw e;
          failed = true;
          this.tally.fail += 1;
          this.failures.push({ name: `${title} › ${name}`, message: String(e?.message ?? e).trim() });
          entry.push({ check: name, error: e });
          await this.shootFailure(started, `${slug}-failed-${number}`, log);
          if (must) throw new Abort(name);
          return undefined;
        }
        live();
        this.tally.pass += 1;
        entry.push({ check: name });
        return value;
      },
      must: (name, fn, options = {}) => t.check(name, fn, { ...options, must: true }),
    };

    const cut = new Promise((_, reject) => {
      entry.cut = (reason) => reject(new Error(`cut short: ${reason}`));
    });
    cut.catch(() => {});

    let fault = null;
    try {
      await Promise.race([
        within(scaled(g.timeout), Promise.resolve().then(() => g.body(t)), `group "${title}"`),
        cut,
      ]);
    } catch (e) {
      if (e instanceof Abort) {
        log(`the rest of this group was not run: "${e.message}" failed`);
      } else {
        // A fault outside any check (start-up, a time-out of the whole group,
        // the run cut short).
        this.failures.push({ name: `${title} › (group)`, message: String(e?.message ?? e).trim() });
        fault = e;
      }
    } finally {
      over = true;
      entry.cut = null;
      for (const fn of cleanups.reverse()) {
        try {
          await within(scaled(15000), Promise.resolve().then(fn), 'clean-up');
        } catch (e) {
          log(`clean-up: ${e.message}`);
        }
      }
    }
    log(`${((Date.now() - began) / 1000).toFixed(1)} s on display ${lane.display.name}`);
    if (fault || failed) this.tally.fail += 1;
    else this.tally.pass += 1;
    entry.end(fault);
  }
}
