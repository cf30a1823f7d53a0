// Test control: floods of "message:new" frames to a channel's sockets, and
// single huge frames, for checking that the page stays bounded and usable.
// The frames carry made-up messages (ids far above the store's); the store is
// not changed, and a flood's frames are not written to the request log one by
// one (it would push everything else out), only one line per flood.
import { ApiError } from './store.mjs';

export const FLOOD_MAX_FRAMES = 200000;
export const FLOOD_MAX_MS = 30000;
export const HUGE_FRAME_MAX_CHARS = 128 * 1024 * 1024;
const FIRST_ID = 2_000_000_000;
const TICK_MS = 10;

function positiveInteger(value, name, max) {
  if (!Number.isSafeInteger(value) || value <= 0 || value > max) {
    throw new ApiError(400, `${name} must be an integer from 1 to ${max}`);
  }
  return value;
}

// `socketsOf(channelId)`: the open sockets subscribed to the channel;
// `userOf(login)`: a store user or null; `log(entry)`: the request log.
export function createFlooder({ socketsOf, userOf, log }) {
  let nextId = FIRST_ID;
  const floods = new Map(); // flood id → {timer, sent, count, done}
  let floodSeq = 0;

  function author(login) {
    if (login === undefined) return { user_id: null, user_login: 'flood' };
    const user = typeof login === 'string' ? userOf(login) : null;
    if (!user) throw new ApiError(404, 'User not found');
    return { user_id: user.id, user_login: user.login };
  }

  function frameOf(channelId, who, body) {
    const id = nextId;
    nextId += 1;
    return { id, text: JSON.stringify({ type: 'message:new', payload: { id, channel_id: channelId, ...who, body, created_at: new Date().toISOString() } }) };
  }

  function sendAll(targets, text) {
    for (const ws of targets) if (ws.readyState === 1) ws.send(text);
  }

  return {
    // {channel_id, count, duration_ms = 1000, login?}: `count` frames, spread
    // evenly over `duration_ms`, to the sockets subscribed when it starts.
    // Answers at once; status(id) tells how far it got.
    start(body) {
      const channelId = positiveInteger(body?.channel_id, 'channel_id', Number.MAX_SAFE_INTEGER);
      const count = positiveInteger(body?.count, 'count', FLOOD_MAX_FRAMES);
      const durationMs = body?.duration_ms === undefined ? 1000 : positiveInteger(body.duration_ms, 'duration_ms', FLOOD_MAX_MS);
      const who = author(body?.login);
      const targets = socketsOf(channelId);
      const id = (floodSeq += 1);
      const flood = { id, count, sent: 0, firstId: nextId, lastId: null, done: false, timer: null };
      const began = Date.now();
      const tick = () => {
        const due = Math.min(count, Math.ceil((count * (Date.now() - began + TICK_MS)) / durationMs));
        for (; flood.sent < due; flood.sent += 1) {
          const frame = frameOf(channelId, who, `Flood ${flood.sent + 1} of ${count}`);
          flood.lastId = frame.id;
          sendAll(targets, frame.text);
        }
        if (flood.sent >= count) {
          clearInterval(flood.timer);
          flood.done = true;
          log({ kind: 'ws', event: 'flood', channel_id: channelId, frames: count, sockets: targets.length });
        }
      };
      flood.timer = setInterval(tick, TICK_MS);
      flood.timer.unref?.();
      floods.set(id, flood);
      tick();
      return { id, sockets: targets.length, count, duration_ms: durationMs, first_id: flood.firstId };
    },

    status(id) {
      const flood = floods.get(id);
      if (!flood) throw new ApiError(404, 'No such flood');
      return { id, count: flood.count, sent: flood.sent, done: flood.done, first_id: flood.firstId, last_id: flood.lastId };
    },

    // {channel_id, chars, login?}: one "message:new" frame whose text is
    // `chars` long, to the channel's sockets.
    huge(body) {
      const channelId = positiveInteger(body?.channel_id, 'channel_id', Number.MAX_SAFE_INTEGER);
      const chars = positiveInteger(body?.chars, 'chars', HUGE_FRAME_MAX_CHARS);
      const who = author(body?.login);
      const targets = socketsOf(channelId);
      const shell = frameOf(channelId, who, '');
      const text = shell.text.replace('"body":""', `"body":"${'x'.repeat(Math.max(0, chars - shell.text.length))}"`);
      sendAll(targets, text);
      log({ kind: 'ws', event: 'huge', channel_id: channelId, chars: text.length, sockets: targets.length });
      return { id: shell.id, sockets: targets.length, chars: text.length };
    },

    stop() {
      for (const flood of floods.values()) clearInterval(flood.timer);
      floods.clear();
    },
  };
}
