// A small runner for checks that share one start of the program.
//
// A test file exports an array of groups. A group is an async function that
// gets a context `t`: it starts what it needs (t.app, t.community, t.home) and
// runs named checks (t.check). Each check is one test in the counts. A check
// made with t.must stops the group when it fails (later checks depend on it).
// Whatever the group started is ended when it finishes, fails or times out.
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
    this.passed = 0;
    this.failed = 0;
    this.failures = [];
  }

  // After stop(), nothing more is counted or printed (the run is ending while
  // a group may still be unwinding).
  stop() {
    this.stopped = true;
    this.print = () => {};
  }

  record(name, ok, ms, error) {
    if (this.stopped) return;
    if (ok) {
      this.passed += 1;
      this.print(`  ok    ${name}  (${(ms / 1000).toFixed(1)} s)`);
    } else {
      this.failed += 1;
      const message = String(error?.message ?? error).trim();
      this.failures.push({ name, message });
      this.print(`  FAIL  ${name}  (${(ms / 1000).toFixed(1)} s)`);
      for (const line of message.split('\n')) this.print(`          ${line}`);
    }
  }

  // What the program showed when a check failed, if it still runs.
  async shootFailure(apps, name) {
    const app = [...apps].reverse().find((a) => a.proc && !a.proc.done && a.page);
    if (!app) return;
    try {
      const file = await within(5000, app.screenshot(name), 'failure screenshot');
      this.print(`          (the page at that moment: ${path.basename(file)})`);
    } catch {
      // the page is gone or hangs: nothing to show
    }
  }

  selected(file, g) {
    return !this.only || `${file} ${g.name}`.includes(this.only);
  }

  async runGroup(file, g) {
    const title = g.name;
    this.print(`\n${title}`);
    const cleanups = [];
    const started = [];
    let checks = 0;
    let apps = 0;
    const slug = title.replace(/[^A-Za-z0-9]+/g, '-').replace(/^-|-$/g, '').toLowerCase();
    const t = {
      outDir: this.outDir,
      display: this.display,
      guard: this.guard,
      log: (line) => this.print(`        ${line}`),
      cleanup: (fn) => cleanups.push(fn),
      home: (name = slug) => new Home(this.tmpRoot, name),
      // Starts the program; it is stopped when the group ends.
      app: async ({ home, apiBaseUrl, label, env } = {}) => {
        apps += 1;
        const app = await Nimbo.start({
          display: this.display,
          guard: this.guard,
          home: home || t.home(),
          apiBaseUrl: apiBaseUrl ?? t.deadUrl,
          outDir: this.outDir,
          label: label || `${slug}-${apps}`,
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
        const began = Date.now();
        try {
          const value = await within(timeout, Promise.resolve().then(fn), `check "${name}"`);
          this.record(`${title} › ${name}`, true, Date.now() - began);
          return value;
        } catch (e) {
          this.record(`${title} › ${name}`, false, Date.now() - began, e);
          await this.shootFailure(started, `${slug}-failed-${checks}`);
          if (must) throw new Abort(name);
          return undefined;
        }
      },
      must: (name, fn, options = {}) => t.check(name, fn, { ...options, must: true }),
    };

    const began = Date.now();
    try {
      await within(g.timeout, Promise.resolve().then(() => g.body(t)), `group "${title}"`);
    } catch (e) {
      if (e instanceof Abort) {
        this.print(`        (the rest of this group was not run: "${e.message}" failed)`);
      } else {
        // A fault outside any check (start-up, a time-out of the whole group).
        this.record(`${title} › (group)`, false, Date.now() - began, e);
      }
    } finally {
      for (const fn of cleanups.reverse()) {
        try {
          await within(15000, Promise.resolve().then(fn), 'clean-up');
        } catch (e) {
          this.print(`        clean-up: ${e.message}`);
        }
      }
    }
    return checks;
  }
}
