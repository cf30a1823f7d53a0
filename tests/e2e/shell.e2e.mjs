// The desktop shell as the user and the page meet it: the window, the page
// served from the program's own scheme, the command bridge with its access
// check, the SQL service, and closing.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { group, scaled } from './lib/runner.mjs';
import { ORIGIN, DOCUMENT } from './lib/nimbo.mjs';
import { until } from './lib/proc.mjs';
import { SCREEN } from './lib/display.mjs';

// Command, arguments, and the answer the page gets: {value} resolves,
// {error} rejects with exactly that text.
const COMMANDS = [
  ['plugin:app|version', {}, { value: '0.2.12' }],
  // Arguments that could do no harm even if a refusal failed.
  ['plugin:fs|write_file', { path: '', data: [] }, { error: 'Command plugin:fs|write_file not allowed by ACL' }],
  ['plugin:shell|open', { path: '' }, { error: 'Command plugin:shell|open not allowed by ACL' }],
  ['plugin:window|maximize', { label: 'main' }, { error: 'Command plugin:window|maximize not allowed by ACL' }],
  ['plugin:APP|version', {}, { error: 'Command plugin:APP|version not allowed by ACL' }],
  ['no_such_command', {}, { error: 'Command no_such_command not found' }],
  ['Read_catalog', {}, { error: 'Command Read_catalog not found' }],
  ['check_for_updates', {}, { error: 'Command check_for_updates not found' }],
  ['plugin:menu|new', {}, { error: 'Command plugin:menu|new not found' }],
  ['launch_app', {}, { error: 'invalid args `path` for command `launch_app`: command launch_app missing required key path' }],
];

// Requests of the page to its own origin and what they must get: which file
// (by comparing with a direct request for it) and which content type.
function assetCases(script) {
  const cases = [
    ['/', '/index.html', 'text/html'],
    ['/settings/profile', '/index.html', 'text/html'],
    ['/Index.html', '/index.html', 'text/html'],
    ['/logo.svg', '/logo.svg', 'image/svg+xml'],
    ['/favicon.ico', '/favicon.ico', 'image/vnd.microsoft.icon'],
    ['/favicon.png', '/favicon.png', 'image/png'],
  ];
  if (script) {
    cases.push([`${script}?v=2#x`, script, 'text/javascript']);
    cases.push([`${script}/`, script, 'text/javascript']);
  }
  return cases;
}

function expectAnswer(got, want) {
  if ('value' in want) {
    assert.ok(got.ok, `rejected with ${JSON.stringify(got.error)} (${got.errorType}); expected ${JSON.stringify(want.value)}`);
    assert.deepEqual(got.value, want.value);
  } else {
    assert.ok(!got.ok, `resolved with ${JSON.stringify(got.value)}; expected the rejection ${JSON.stringify(want.error)}`);
    assert.equal(got.errorType, 'string', 'the rejection is a plain text');
    assert.equal(got.error, want.error);
  }
}

export default [
  group('shell: window, page and commands', async (t) => {
    const home = t.home('shell');
    const app = await t.app({ home });
    let win;
    await t.must('a window titled "Nimbo" is shown', async () => {
      const id = await t.display.waitForWindow('Nimbo');
      // The window manager maps the window; let it settle on its first size.
      win = await until('the window mapped', async () => {
        const d = await t.display.describe(id);
        return d.mapState === 'IsViewable' && d.width ? d : null;
      });
    });

    await t.check('the window is owned by the program', async () => {
      assert.equal(win.pid, app.proc.pid, `_NET_WM_PID ${win.pid}`);
    });
    await t.check('title "Nimbo" in WM_NAME and _NET_WM_NAME', async () => {
      assert.equal(win.wmName, 'Nimbo');
      assert.equal(win.netWmName, 'Nimbo');
    });
    await t.check('1280 × 800 at start', async () => {
      assert.deepEqual([win.width, win.height], [1280, 800]);
    });
    await t.check('minimum size 900 × 600 in WM_NORMAL_HINTS', async () => {
      assert.deepEqual(win.minSize, { width: 900, height: 600 }, win.raw);
    });
    await t.check('no system title bar or frame', async () => {
      const extents = win.frameExtents;
      const frameless = win.decorationsOff === true || (extents && extents.every((v) => v === 0));
      assert.ok(frameless, `_MOTIF_WM_HINTS ${JSON.stringify(win.motif)}, _NET_FRAME_EXTENTS ${JSON.stringify(extents)}`);
      if (extents) assert.deepEqual(extents, [0, 0, 0, 0], 'the window manager draws a frame');
    });
    await t.check('not maximised, not full-screen at start', async () => {
      assert.doesNotMatch(win.state, /MAXIMIZED|FULLSCREEN/);
    });

    await t.check('the page is the program\'s own document, in a secure context', async () => {
      const b = await app.bridge();
      assert.equal(b.location, DOCUMENT);
      assert.equal(b.origin, ORIGIN);
      assert.equal(b.secure, true);
    });
    await t.check('the bridge: window label "main", the server address, invoke and listen', async () => {
      const b = await app.bridge();
      assert.equal(b.windowLabel, 'main');
      // The address as the shell parsed and serialized it.
      assert.equal(b.apiBaseUrl, new URL(t.deadUrl).href);
      assert.equal(b.listen, 'function');
    });
    await t.check('the page\'s script ran and drew the page', async () => {
      const drawn = await app.page.evaluate(() => ({
        scripts: [...document.scripts].map((s) => s.src),
        children: document.getElementById('root')?.childElementCount ?? -1,
      }));
      assert.ok(drawn.children > 0, `#root is empty; scripts ${JSON.stringify(drawn.scripts)}`);
      assert.deepEqual(app.pageErrors, []);
    });

    await t.check('files of the page by path, with fallbacks and content types', async () => {
      const script = await app.page.evaluate(() => {
        const s = document.querySelector('script[src]');
        return s ? new URL(s.src).pathname : null;
      });
      assert.ok(script, 'the page document names no script');
      const got = await app.page.evaluate(async (cases) => {
        const get = (url) => new Promise((resolve) => {
          // fetch() does not take custom schemes in this engine; XHR does.
          const x = new XMLHttpRequest();
          x.open('GET', url);
          x.onload = () => resolve({ status: x.status, type: x.getResponseHeader('content-type'), body: x.responseText });
          x.onerror = () => resolve({ status: 0, type: null, body: '' });
          x.send();
        });
        const out = [];
        for (const [url, same] of cases) {
          const [a, b] = [await get(url), await get(same)];
          out.push({ url, status: a.status, type: a.type, same: a.body === b.body, length: a.body.length });
        }
        return out;
      }, assetCases(script));
      const wrong = got.filter((g, i) => {
        const [, , type] = assetCases(script)[i];
        return g.status !== 200 || !String(g.type).startsWith(type) || !g.same || g.length === 0;
      });
      assert.deepEqual(wrong, [], `expected: ${JSON.stringify(assetCases(script))}`);
    });

    for (const [command, args, want] of COMMANDS) {
      const shown = 'value' in want ? `→ ${JSON.stringify(want.value)}` : `rejects "${want.error}"`;
      await t.check(`${command} ${shown}`, async () => expectAnswer(await app.invoke(command, args), want));
    }

    await t.check('plugin:path|resolve_directory 14 → the data folder; join', async () => {
      const dir = await app.invoke('plugin:path|resolve_directory', { directory: 14 });
      expectAnswer(dir, { value: home.dataDir });
      const joined = await app.invoke('plugin:path|join', { paths: [dir.value, 'nimbo-local.db'] });
      expectAnswer(joined, { value: path.join(home.dataDir, 'nimbo-local.db') });
    });

    await t.check('SQL round trip: load, execute with bound values, select', async () => {
      const db = `sqlite:${home.file('e2e.db')}`;
      expectAnswer(await app.invoke('plugin:sql|load', { db }), { value: db });
      const exec = (query, values = []) => app.invoke('plugin:sql|execute', { db, query, values });
      const created = await exec('CREATE TABLE IF NOT EXISTS notes (id INTEGER PRIMARY KEY, body TEXT NOT NULL, n REAL)');
      assert.ok(created.ok, JSON.stringify(created));
      const hostile = "x'); DROP TABLE notes; --";
      expectAnswer(await exec('INSERT INTO notes (body, n) VALUES (?, ?)', ['первая', 1.5]), { value: { rowsAffected: 1, lastInsertId: 1 } });
      expectAnswer(await exec('INSERT INTO notes (body, n) VALUES (?, ?)', [hostile, null]), { value: { rowsAffected: 1, lastInsertId: 2 } });
      const rows = await app.invoke('plugin:sql|select', { db, query: 'SELECT id, body, n FROM notes WHERE id >= ? ORDER BY id', values: [1] });
      expectAnswer(rows, { value: [{ id: 1, body: 'первая', n: 1.5 }, { id: 2, body: hostile, n: null }] });
      assert.ok(fs.existsSync(home.file('e2e.db')), 'the database file is in the data folder');
    });
    await t.check('SQL: a failing statement rejects with a text, nothing else breaks', async () => {
      const db = `sqlite:${home.file('e2e.db')}`;
      const bad = await app.invoke('plugin:sql|execute', { db, query: 'INSERT INTO notes (n) VALUES (?)', values: [2] });
      assert.ok(!bad.ok && bad.errorType === 'string' && /NOT NULL/i.test(bad.error), JSON.stringify(bad));
      const count = await app.invoke('plugin:sql|select', { db, query: 'SELECT count(*) AS c FROM notes', values: [] });
      expectAnswer(count, { value: [{ c: 2 }] });
    });
    await t.check('SQL: a database outside the data folder is refused', async () => {
      const outside = path.join(home.root, 'outside.db');
      const got = await app.invoke('plugin:sql|load', { db: `sqlite:${outside}` });
      assert.ok(!got.ok, `loaded ${outside}: ${JSON.stringify(got.value)}`);
      assert.equal(got.errorType, 'string');
      assert.ok(!fs.existsSync(outside), 'the file was created');
    });

    await t.check('screenshots of the window', async () => {
      await app.screenshot(t.shotName('page'));
      await app.captureScreen(t.shotName('start'));
    });

    await t.check('resizing below 900 × 600 stops at the minimum', async () => {
      await t.display.x('xdotool', ['windowsize', win.id, '500', '400']);
      const small = await until('the window resized', async () => {
        const d = await t.display.describe(win.id);
        return d.width !== 1280 || d.height !== 800 ? d : null;
      }, { timeout: scaled(3000) });
      assert.deepEqual([small.width, small.height], [900, 600]);
      await t.display.x('xdotool', ['windowsize', win.id, '1280', '800']);
      await until('the window back at 1280 × 800', async () => (await t.display.describe(win.id)).width === 1280, { timeout: scaled(3000) });
    });
    const label = { label: 'main' };
    const isMaximized = async () => {
      const r = await app.invoke('plugin:window|is_maximized', label);
      assert.ok(r.ok, `is_maximized rejected: ${r.error}`);
      return r.value;
    };
    await t.check('toggle_maximize maximises and restores; is_maximized follows', async () => {
      assert.equal(await isMaximized(), false);
      expectAnswer(await app.invoke('plugin:window|toggle_maximize', label), { value: null });
      const big = await until('the window maximised', async () => {
        const d = await t.display.describe(win.id);
        return /MAXIMIZED_VERT/.test(d.state) && /MAXIMIZED_HORZ/.test(d.state) ? d : null;
      }, { timeout: scaled(5000) });
      assert.deepEqual([big.width, big.height], [SCREEN.width, SCREEN.height]);
      assert.equal(await isMaximized(), true);
      expectAnswer(await app.invoke('plugin:window|toggle_maximize', label), { value: null });
      const back = await until('the window restored', async () => {
        const d = await t.display.describe(win.id);
        return !/MAXIMIZED/.test(d.state) && d.width === 1280 ? d : null;
      }, { timeout: scaled(5000) });
      assert.deepEqual([back.width, back.height], [1280, 800]);
      assert.equal(await isMaximized(), false);
    });
    await t.check('minimize hides the window until it is activated again', async () => {
      expectAnswer(await app.invoke('plugin:window|minimize', label), { value: null });
      await until('the window minimised', async () => /HIDDEN/.test((await t.display.describe(win.id)).state), { timeout: scaled(5000) });
      await t.display.x('xdotool', ['windowactivate', win.id]);
      await until('the window shown again', async () => {
        const d = await t.display.describe(win.id);
        return d.mapState === 'IsViewable' && !/HIDDEN/.test(d.state);
      }, { timeout: scaled(5000) });
    });

    // (window.open is not tried here: under the DevTools driver a refused
    // pop-up leaves the opener waiting for the debugger.)
    await t.check('the window does not navigate away from its own origin', async () => {
      const other = http.createServer((req, res) => res.end('<!doctype html><title>elsewhere</title>elsewhere'));
      await new Promise((resolve) => other.listen(0, '127.0.0.1', resolve));
      const elsewhere = `http://127.0.0.1:${other.address().port}/`;
      try {
        await app.page.evaluate((u) => { location.href = u; }, elsewhere).catch(() => {});
        await new Promise((resolve) => setTimeout(resolve, 1500));
        const pages = (await app.browser.pages()).map((p) => p.url());
        const here = await app.page.evaluate(() => ({ url: location.href, bridge: typeof window.__NIMBO_SHELL__ }))
          .catch((e) => ({ url: app.page.url(), error: e.message }));
        if (here.url !== DOCUMENT) {
          await app.page.goto(DOCUMENT, { waitUntil: 'load' }).catch(() => {});
          await app.waitForBridge().catch(() => {});
        }
        assert.equal(here.url, DOCUMENT, `the window went to ${here.url} (bridge there: ${here.bridge})`);
        assert.deepEqual(pages, [DOCUMENT], 'pages of the program');
      } finally {
        other.close();
      }
    });

    await t.check('the style sheet is built for this engine (no color-mix(), no :has())', async () => {
      const css = await app.page.evaluate(async () => {
        const links = [...document.querySelectorAll('link[rel="stylesheet"]')].map((l) => l.href);
        const texts = await Promise.all(links.map((u) => new Promise((resolve) => {
          const x = new XMLHttpRequest();
          x.open('GET', u);
          x.onload = () => resolve(x.responseText);
          x.onerror = () => resolve('');
          x.send();
        })));
        return { links, text: texts.join('\n') };
      });
      assert.ok(css.links.length > 0 && css.text.length > 0, 'the page has no style sheet');
      assert.deepEqual(css.text.match(/color-mix\(|:has\(/g) ?? [], []);
    });

    await t.check('plugin:window|close {label: "main"} ends the program with exit code 0', async () => {
      const result = await app.close();
      assert.deepEqual(result, { code: 0, signal: null });
    });
  }),
];
