// A Vitest reporter that writes what the run did as it happens, one JSON
// object a line, to the file named by NIMBO_WEB_TESTS_EVENTS: the files at
// the start, each file's tests once collected, each test's outcome, each
// file's end, and the run's end with its errors outside any test. The line
// is written before the next event is read, so a run that is stopped midway
// (scripts/lib/web-tests.mjs) leaves what it had done; web-tests.mjs counts
// from these lines.
import fs from 'node:fs';
import path from 'node:path';

export default class WebTestsReporter {
  constructor() {
    const file = process.env.NIMBO_WEB_TESTS_EVENTS;
    if (!file) throw new Error('NIMBO_WEB_TESTS_EVENTS names no file for the events of the run');
    this.fd = fs.openSync(file, 'w');
    this.root = process.cwd();
  }

  onInit(vitest) {
    this.root = vitest.config.root;
  }

  write(event) {
    fs.writeSync(this.fd, `${JSON.stringify(event)}\n`);
  }

  name(moduleId) {
    return path.relative(this.root, moduleId);
  }

  onTestRunStart(planned) {
    this.write({ files: [...new Set(planned.map((s) => this.name(s.moduleId)))] });
  }

  onTestModuleCollected(module) {
    this.write({ collected: this.name(module.moduleId), tests: [...module.children.allTests()].length });
  }

  onTestCaseResult(test) {
    const { state } = test.result();
    this.write({ test: test.fullName, file: this.name(test.module.moduleId), state });
  }

  onTestModuleEnd(module) {
    const tests = [...module.children.allTests()];
    this.write({
      ended: this.name(module.moduleId),
      // What the file's worker never reported: it was stopped first.
      unfinished: tests.filter((t) => t.result().state === 'pending').map((t) => t.fullName),
      errors: module.errors().map((e) => firstLine(e)),
    });
  }

  onTestRunEnd(_modules, unhandledErrors, reason) {
    this.write({ end: reason, unhandled: unhandledErrors.map((e) => firstLine(e)) });
    fs.closeSync(this.fd);
  }
}

function firstLine(error) {
  const text = `${error?.name ?? 'Error'}: ${error?.message ?? error}`;
  const cause = error?.cause?.message ? ` (${error.cause.message})` : '';
  return `${text.split('\n')[0]}${cause}`;
}
