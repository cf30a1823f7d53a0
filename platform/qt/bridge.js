// The shell's page script. The host injects it at document creation into the
// top frame of every page of the window and calls it with the run's start
// values and the web channel's client library. On the own origin only, it
// defines window.__NIMBO_SHELL__ before the page's own scripts run:
//   invoke(command, args) -> Promise of the JSON answer, rejected with the
//                            plain error text;
//   listen(event, handler) -> Promise of the unlisten function; the handler
//                            receives {event, payload, id};
//   windowLabel, apiBaseUrl.
// It also moves the window when a press on an element that carries
// data-nimbo-drag-region turns into a drag, and hands links that would open a
// new window to the child-process service's open command.
(function installShellBridge(boot, QWebChannel) {
  'use strict';

  if (window.location.origin !== boot.origin || window.top !== window.self) return;
  if (Object.prototype.hasOwnProperty.call(window, '__NIMBO_SHELL__')) return;

  const DRAG_ATTRIBUTE = 'data-nimbo-drag-region';
  const pending = new Map();
  const handlers = new Map();
  const outbox = [];
  let endpoint = null;
  let nextHandler = 1;
  // Call numbers start at a random point, so that a late answer meant for an
  // earlier document of this window never settles a call of this one.
  let nextCall = randomStart();

  function randomStart() {
    const words = new Uint32Array(1);
    window.crypto.getRandomValues(words);
    return (words[0] & 0x3fffffff) * 64 + 1;
  }

  function toBase64(data) {
    const bytes =
      data instanceof ArrayBuffer ? new Uint8Array(data) : new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) {
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return window.btoa(text);
  }

  function send(text) {
    if (endpoint) endpoint.post(text);
    else outbox.push(text);
  }

  function receive(text) {
    let message;
    try {
      message = JSON.parse(text);
    } catch (_) {
      return;
    }
    if (message.kind === 'reply') {
      const call = pending.get(message.id);
      if (!call) return;
      pending.delete(message.id);
      if (message.ok) call.resolve(message.value);
      else call.reject(message.error);
    } else if (message.kind === 'event') {
      const handler = handlers.get(message.handler);
      if (!handler) return;
      try {
        handler({ event: message.event, payload: message.payload, id: message.id });
      } catch (error) {
        // A failing handler must not stop the delivery of what follows.
        setTimeout(() => {
          throw error;
        }, 0);
      }
    }
  }

  function connect() {
    const transport = window.qt && window.qt.webChannelTransport;
    if (!transport) {
      setTimeout(connect, 5);
      return;
    }
    new QWebChannel(transport, (channel) => {
      endpoint = channel.objects[boot.objectName];
      endpoint.deliver.connect(receive);
      for (const text of outbox.splice(0)) endpoint.post(text);
    });
  }

  function invoke(command, args) {
    return new Promise((resolve, reject) => {
      const id = nextCall++;
      const message = { key: boot.runKey, id, cmd: String(command) };
      try {
        if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) message.bytes = toBase64(args);
        else message.args = JSON.stringify(args === undefined ? {} : args);
      } catch (error) {
        reject(`invalid args for command \`${String(command)}\`: ${error && error.message ? error.message : error}`);
        return;
      }
      pending.set(id, { resolve, reject });
      send(JSON.stringify(message));
    });
  }

  function listen(event, handler) {
    if (typeof handler !== 'function') return Promise.reject('listen: the handler is not a function');
    const handlerId = nextHandler++;
    handlers.set(handlerId, handler);
    return invoke('plugin:event|listen', { event, target: { kind: 'Any' }, handler: handlerId }).then(
      (eventId) => () => {
        handlers.delete(handlerId);
        invoke('plugin:event|unlisten', { event, eventId }).catch(() => {});
      },
      (error) => {
        handlers.delete(handlerId);
        throw error;
      },
    );
  }

  // Window moves: a primary press directly on a drag-region element is taken
  // by the shell (the page's document listeners do not see it); the move
  // starts once the pointer moves with the button still down, so a plain
  // click or double-click stays a click for the page (its own double-click
  // handler toggles the maximised state, once).
  let pressed = false;
  document.addEventListener('mousedown', (event) => {
    const target = event.target;
    if (event.button !== 0 || !target || typeof target.getAttribute !== 'function') return;
    const value = target.getAttribute(DRAG_ATTRIBUTE);
    if (value === null || value === 'false') return;
    event.preventDefault();
    event.stopImmediatePropagation();
    pressed = event.detail <= 1;
  });
  document.addEventListener('mousemove', (event) => {
    if (!pressed) return;
    pressed = false;
    if ((event.buttons & 1) === 0) return;
    invoke('plugin:window|start_dragging', { label: boot.windowLabel }).catch(() => {});
  });
  document.addEventListener('mouseup', () => {
    pressed = false;
  });

  // Links that would open a new window go to the child-process service's open
  // command, which decides whether they may open.
  document.addEventListener('click', (event) => {
    const target = event.target;
    const link = target && typeof target.closest === 'function' ? target.closest('a') : null;
    if (!link || link.target !== '_blank') return;
    const href = String(link.href || '');
    if (!/^(https?:\/\/|mailto:|tel:)/i.test(href)) return;
    event.preventDefault();
    invoke('plugin:shell|open', { path: href }).catch(() => {});
  });

  const shell = Object.freeze({ invoke, listen, windowLabel: boot.windowLabel, apiBaseUrl: boot.apiBaseUrl });
  Object.defineProperty(window, '__NIMBO_SHELL__', { value: shell, enumerable: false, configurable: false, writable: false });
  connect();
})
