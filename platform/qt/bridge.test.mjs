// The bridge script against a stand-in page and web channel.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import vm from 'node:vm';
import { webcrypto } from 'node:crypto';

const source = readFileSync(new URL('./bridge.js', import.meta.url), 'utf8');

function makePage({ origin = 'nimbo://localhost', subframe = false } = {}) {
  const listeners = {};
  const document = {
    addEventListener(type, fn) {
      (listeners[type] ||= []).push(fn);
    },
  };
  const ctx = {
    location: { origin },
    document,
    crypto: webcrypto,
    btoa: (s) => Buffer.from(s, 'binary').toString('base64'),
    setTimeout,
    qt: { webChannelTransport: {} },
  };
  ctx.window = ctx;
  ctx.self = ctx;
  ctx.top = subframe ? {} : ctx;
  vm.createContext(ctx);

  const sent = [];
  let receiver = null;
  let ready = null;
  class FakeChannel {
    constructor(transport, onReady) {
      assert.equal(transport, ctx.qt.webChannelTransport);
      ready = () =>
        onReady({
          objects: {
            nimbo: {
              post: (text) => sent.push(JSON.parse(text)),
              deliver: { connect: (fn) => (receiver = fn) },
            },
          },
        });
    }
  }
  const boot = { runKey: 'k'.repeat(32), windowLabel: 'main', origin: 'nimbo://localhost', apiBaseUrl: 'http://127.0.0.1:8787', objectName: 'nimbo' };
  vm.runInContext(source, ctx)(boot, FakeChannel);

  const fire = (type, event) => {
    const e = { defaultPrevented: false, stopped: false, preventDefault() { this.defaultPrevented = true; }, stopImmediatePropagation() { this.stopped = true; }, ...event };
    for (const fn of listeners[type] || []) fn(e);
    return e;
  };
  return {
    ctx,
    shell: ctx.__NIMBO_SHELL__,
    sent,
    connect: () => ready(),
    reply: (id, ok, value) => receiver(JSON.stringify(ok ? { kind: 'reply', id, ok, value } : { kind: 'reply', id, ok, error: value })),
    event: (handler, event, id, payload) => receiver(JSON.stringify({ kind: 'event', handler, event, id, payload })),
    fire,
  };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

test('the bridge exists only in the top frame of the own origin', () => {
  const own = makePage();
  assert.equal(typeof own.shell.invoke, 'function');
  assert.equal(typeof own.shell.listen, 'function');
  assert.equal(own.shell.windowLabel, 'main');
  assert.equal(own.shell.apiBaseUrl, 'http://127.0.0.1:8787');
  assert.throws(() => {
    'use strict';
    own.ctx.__NIMBO_SHELL__ = null;
  });
  assert.equal(makePage({ origin: 'https://example.com' }).shell, undefined);
  assert.equal(makePage({ subframe: true }).shell, undefined);
});

test('calls wait for the channel, carry the run key and settle with the answer', async () => {
  const page = makePage();
  const version = page.shell.invoke('plugin:app|version', {});
  const refused = page.shell.invoke('plugin:process|exit', { code: 1 });
  assert.equal(page.sent.length, 0);
  page.connect();
  assert.equal(page.sent.length, 2);
  const [first, second] = page.sent;
  assert.equal(first.key, 'k'.repeat(32));
  assert.equal(first.cmd, 'plugin:app|version');
  assert.equal(first.args, '{}');
  assert.equal(second.args, '{"code":1}');
  assert.notEqual(first.id, second.id);
  page.reply(second.id, false, 'Command plugin:process|exit not allowed by ACL');
  page.reply(first.id, true, '0.2.12');
  assert.equal(await version, '0.2.12');
  await assert.rejects(refused, (e) => e === 'Command plugin:process|exit not allowed by ACL');
});

test('arguments that cannot be written reject without a message; bytes travel as base64', async () => {
  const page = makePage();
  page.connect();
  const cyclic = {};
  cyclic.self = cyclic;
  await assert.rejects(page.shell.invoke('plugin:path|join', cyclic), (e) => typeof e === 'string' && e.startsWith('invalid args for command `plugin:path|join`'));
  assert.equal(page.sent.length, 0);
  page.shell.invoke('updater_configured', vm.runInContext('new Uint8Array([1, 2, 3])', page.ctx));
  assert.equal(page.sent[0].bytes, 'AQID');
  assert.equal(page.sent[0].args, undefined);
});

test('listen subscribes, hands events over as {event, payload, id} and unlistens', async () => {
  const page = makePage();
  page.connect();
  const seen = [];
  const subscribed = page.shell.listen('window-resized', (e) => seen.push(e));
  const listen = page.sent[0];
  assert.equal(listen.cmd, 'plugin:event|listen');
  const args = JSON.parse(listen.args);
  assert.equal(args.event, 'window-resized');
  page.reply(listen.id, true, 7);
  const unlisten = await subscribed;
  page.event(args.handler, 'window-resized', 7, { width: 1280, height: 800 });
  assert.deepEqual(JSON.parse(JSON.stringify(seen)), [{ event: 'window-resized', payload: { width: 1280, height: 800 }, id: 7 }]);
  unlisten();
  const un = page.sent[1];
  assert.equal(un.cmd, 'plugin:event|unlisten');
  assert.deepEqual(JSON.parse(un.args), { event: 'window-resized', eventId: 7 });
  page.event(args.handler, 'window-resized', 7, { width: 1, height: 1 });
  assert.equal(seen.length, 1);
});

test('a press on a drag region moves the window once the pointer moves', async () => {
  const page = makePage();
  page.connect();
  const region = { getAttribute: (n) => (n === 'data-nimbo-drag-region' ? 'true' : null) };
  const plain = { getAttribute: () => null };

  const press = page.fire('mousedown', { button: 0, detail: 1, target: region });
  assert.ok(press.defaultPrevented && press.stopped);
  assert.equal(page.sent.length, 0);
  page.fire('mousemove', { buttons: 1 });
  assert.equal(page.sent.length, 1);
  assert.equal(page.sent[0].cmd, 'plugin:window|start_dragging');
  assert.deepEqual(JSON.parse(page.sent[0].args), { label: 'main' });
  page.fire('mousemove', { buttons: 1 });
  assert.equal(page.sent.length, 1);

  // A click, the second press of a double-click, a secondary button or another element: no move.
  page.fire('mousedown', { button: 0, detail: 1, target: region });
  page.fire('mouseup', {});
  page.fire('mousemove', { buttons: 0 });
  page.fire('mousedown', { button: 0, detail: 2, target: region });
  page.fire('mousemove', { buttons: 1 });
  page.fire('mousedown', { button: 2, detail: 1, target: region });
  page.fire('mousemove', { buttons: 2 });
  const other = page.fire('mousedown', { button: 0, detail: 1, target: plain });
  page.fire('mousemove', { buttons: 1 });
  assert.equal(other.stopped, false);
  assert.equal(page.sent.length, 1);
});

test('links that would open a new window go to the open command', () => {
  const page = makePage();
  page.connect();
  const link = (href, target) => ({ closest: () => ({ href, target }) });
  const e = page.fire('click', { target: link('https://example.com/', '_blank') });
  assert.ok(e.defaultPrevented);
  assert.equal(page.sent[0].cmd, 'plugin:shell|open');
  assert.deepEqual(JSON.parse(page.sent[0].args), { path: 'https://example.com/' });
  assert.equal(page.fire('click', { target: link('https://example.com/', '') }).defaultPrevented, false);
  assert.equal(page.fire('click', { target: link('javascript:alert(1)', '_blank') }).defaultPrevented, false);
  assert.equal(page.sent.length, 1);
});
