// Groups of checks that share one start of the program, on node's own test
// runner.
//
// A test file exports an array of groups. A group is an async function that
// gets a context `t`: it starts what it needs (t.app, t.community, t.home) and
// runs named checks (t.check). A group is one test of node's runner and each
// check one subtest of it. A check made with t.must stops the group when it
// fails (later checks depend on it, and are not run). Whatever
// the group started is ended when it finishes, fails or times out.
import path from 'node:path';
import { within } from './proc.mjs';
import { Nimbo, Home } from './nimbo.mjs';

export function group(name, body, { timeout = 180000 } = {}) {
  return { name, body, timeout };
}

class Abort extends Error {}

export class Runner {
  constructor({ display, guard, outDir, tmpRoot, community, only, print = console.log }) {
    Object.assign(this, { display, guard, outDir, tmpRoot, community, only, print });
    this.failures = [];
  }

  // After stop(), nothing more is printed (the run is ending while a group may
  // still be unwinding).
  stop() {
    this.stopped = true;
    this.print = () => {};
  }

  // What the program showed when a check failed, if it still runs.
  async shootFailure(apps, name, nt) {
    const app = [...apps].reverse().find((a) => a.proc && !a.proc.done && a.page);
    if (!app) return;
    try {
      const file = await within(5000, app.screenshot(name), 'failure screenshot');
      nt.diagnostic(`the page at that moment: ${path.basename(file)}`);
    } catch {
      // the page is gone or hangs: nothing to show
    }
  }

  selected(file, g) {
    return !this.only || `${file} ${g.name}`.includes(this.only);
  }

  // Runs one group as the body of a test of node's runner (`nt`, its context).
  async runGroup(file, g, nt) {
    const title = g.name;
    const cleanups = [];
    const started = [];
    let checks = 0;
    let apps = 0;
    const slug = title.replace(/[^A-Za-z0-9]+/g, '-').replace(/^-|-$/g, '').toLowerCase();
    const t = {
      outDir: this.outDir,
      display: this.display,
      guard: this.guard,
      log: (line) => nt.diagnostic(String(line)),
      cleanup: (fn) => cleanups.push(fn),
      home: (name = slug) => new Home(this.tmpRoot, name),
      // Starts the program; it is stopped when the group ends.
      app: async ({ home, apiBaseUrl, label, chromiumFlags, env } = {}) => {
        apps += 1;
        const app = await Nimbo.start({
          display: this.display,
          guard: this.guard,
          home: home || t.home(),
          apiBaseUrl: apiBaseUrl ?? t.deadUrl,
          outDir: this.outDir,
          label: label || `${slug}-${apps}`,
          chromiumFlags,
          env,
        });
        cleanups.push(() => app.stop());
        started.push(app);
        return app;
      },
      // A fresh local community server for this group.
      community: async (options) => {
        const server = await this.community.start(options);
        cleanups.push(() => server.close());
        return server;
      },
      deadUrl: this.community.deadUrl,
      shotName: (name) => `${slug}-${name}`,
      check: async (name, fn, { timeout = 30000, must = false } = {}) => {
        checks += 1;
        const number = checks;
        let value;
        let failure = null;
        await nt.test(name, async () => {
          try {
            value = await within(timeout, Promise.resolve().then(fn), `check "${name}"`);
          } catch (e) {
            failure = e;
            this.failures.push({ name: `${title} › ${name}`, message: String(e?.message ?? e).trim() });
            await this.shootFailure(started, `${slug}-failed-${number}`, nt);
            throw e;
          }
        });
        if (failure && must) throw new Abort(name);
        return failure ? undefined : value;
      },
      must: (name, fn, options = {}) => t.check(name, fn, { ...options, must: true }),
    };

    let fault = null;
    try {
      await within(g.timeout, Promise.resolve().then(() => g.body(t)), `group "${title}"`);
    } catch (e) {
      if (e instanceof Abort) {
        nt.diagnostic(`the rest of this group was not run: "${e.message}" failed`);
      } else {
        // A fault outside any check (start-up, a time-out of the whole group).
        this.failures.push({ name: `${title} › (group)`, message: String(e?.message ?? e).trim() });
        fault = e;
      }
    } finally {
      for (const fn of cleanups.reverse()) {
        try {
          await within(15000, Promise.resolve().then(fn), 'clean-up');
        } catch (e) {
          nt.diagnostic(`clean-up: ${e.message}`);
        }
      }
    }
    if (fault) throw fault;
    return checks;
  }
}
