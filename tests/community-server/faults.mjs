// Scripted faults: answers that tests put in place of the real ones, matched
// by method and path, each for a number of requests or for every request.
import { ApiError } from './store.mjs';

const FAULT_KEYS = new Set(['method', 'path', 'pathRegex', 'status', 'body', 'json', 'texts', 'chunked', 'contentType', 'location', 'cacheControl', 'delayMs', 'drop', 'times']);
const MAX_DELAY_MS = 120_000;
// The longest text "texts" may make, and the longest answer it may build.
const MAX_TEXT_CHARS = 128 * 1024 * 1024;
const MAX_ANSWER_CHARS = 256 * 1024 * 1024;
// A fault's body as the fault list shows it: a long one is cut, as the log cuts texts.
const SHOWN_BODY_CHARS = 1024;

// The JSON value with every text that names a key of `texts` made that long:
// the key repeated, cut at its length. Lets a small fault description stand
// for an answer of many megabytes.
function widen(value, texts) {
  if (typeof value === 'string') {
    const length = texts.get(value);
    return length === undefined ? value : value.repeat(Math.ceil(length / value.length)).slice(0, length);
  }
  if (Array.isArray(value)) return value.map((item) => widen(item, texts));
  if (value && typeof value === 'object') {
    return Object.fromEntries(Object.entries(value).map(([key, item]) => [key, widen(item, texts)]));
  }
  return value;
}

// Checks one fault description and gives its normalised form (without id).
export function parseFault(raw, where = 'fault') {
  const fail = (msg) => { throw new ApiError(400, `${where}: ${msg}`); };
  if (!raw || typeof raw !== 'object' || Array.isArray(raw)) fail('must be a JSON object');
  for (const key of Object.keys(raw)) if (!FAULT_KEYS.has(key)) fail(`unknown key "${key}"`);
  const f = { method: '*', path: null, pathRegex: null, status: null, body: null, contentType: null, location: null, cacheControl: null, delayMs: 0, drop: false, chunked: false, times: null };
  if (raw.method !== undefined) {
    if (typeof raw.method !== 'string' || !/^(\*|[A-Za-z]+)$/.test(raw.method)) fail('"method" must be a method name or "*"');
    f.method = raw.method.toUpperCase();
  }
  if (raw.path !== undefined) {
    if (typeof raw.path !== 'string' || !raw.path.startsWith('/')) fail('"path" must be a text starting with "/"');
    f.path = raw.path;
  }
  if (raw.pathRegex !== undefined) {
    if (typeof raw.pathRegex !== 'string') fail('"pathRegex" must be a text');
    try { new RegExp(raw.pathRegex); } catch (e) { fail(`"pathRegex" is not a regular expression: ${e.message}`); }
    f.pathRegex = raw.pathRegex;
  }
  if (raw.status !== undefined) {
    if (!Number.isInteger(raw.status) || raw.status < 200 || raw.status > 599) fail('"status" must be an integer from 200 to 599');
    f.status = raw.status;
  }
  if (raw.body !== undefined && raw.json !== undefined) fail('give "body" or "json", not both');
  if (raw.body !== undefined) {
    if (typeof raw.body !== 'string') fail('"body" must be a text (use "json" for a JSON value)');
    f.body = raw.body;
    f.contentType = 'text/plain; charset=utf-8';
  }
  let texts = null;
  if (raw.texts !== undefined) {
    if (raw.json === undefined) fail('"texts" needs "json"');
    if (!raw.texts || typeof raw.texts !== 'object' || Array.isArray(raw.texts)) fail('"texts" must be an object of texts and their lengths');
    texts = new Map();
    for (const [key, length] of Object.entries(raw.texts)) {
      if (key === '') fail('"texts" cannot widen the empty text');
      if (!Number.isInteger(length) || length < 1 || length > MAX_TEXT_CHARS) fail(`"texts": the length of "${key}" must be an integer from 1 to ${MAX_TEXT_CHARS}`);
      texts.set(key, length);
    }
  }
  if (raw.json !== undefined) {
    let total = 0;
    const measure = (value) => {
      if (typeof value === 'string') total += texts?.get(value) ?? value.length;
      else if (value && typeof value === 'object') Object.values(value).forEach(measure);
      if (total > MAX_ANSWER_CHARS) fail(`"texts" make an answer longer than ${MAX_ANSWER_CHARS} characters`);
    };
    if (texts) measure(raw.json);
    f.body = JSON.stringify(texts ? widen(raw.json, texts) : raw.json);
    f.contentType = 'application/json; charset=utf-8';
  }
  if (raw.chunked !== undefined) {
    if (typeof raw.chunked !== 'boolean') fail('"chunked" must be true or false');
    f.chunked = raw.chunked;
  }
  if (raw.contentType !== undefined) {
    if (typeof raw.contentType !== 'string') fail('"contentType" must be a text');
    f.contentType = raw.contentType || null;
  }
  if (raw.delayMs !== undefined) {
    if (typeof raw.delayMs !== 'number' || !(raw.delayMs >= 0) || raw.delayMs > MAX_DELAY_MS) fail(`"delayMs" must be a number from 0 to ${MAX_DELAY_MS}`);
    f.delayMs = raw.delayMs;
  }
  if (raw.drop !== undefined) {
    if (typeof raw.drop !== 'boolean') fail('"drop" must be true or false');
    f.drop = raw.drop;
  }
  if (raw.times !== undefined && raw.times !== null) {
    if (!Number.isInteger(raw.times) || raw.times < 1) fail('"times" must be a positive integer');
    f.times = raw.times;
  }
  if (raw.location !== undefined) {
    if (typeof raw.location !== 'string' || raw.location === '') fail('"location" must be a non-empty text');
    if (f.drop) fail('"drop" and "location" exclude each other');
    f.location = raw.location;
    f.status ??= 302;
    if (f.status < 300 || f.status > 399) fail('"location" needs a status from 300 to 399');
  }
  if (raw.cacheControl !== undefined) {
    if (typeof raw.cacheControl !== 'string' || raw.cacheControl === '') fail('"cacheControl" must be a non-empty text');
    f.cacheControl = raw.cacheControl;
  }
  if (f.drop && f.status !== null) fail('"drop" and "status" exclude each other');
  if (f.status === null && (f.body !== null || f.contentType !== null)) f.status = 500;
  if (f.chunked && f.status === null) fail('"chunked" needs an answer: "status", "body" or "json"');
  if (f.cacheControl !== null && f.status === null) fail('"cacheControl" needs an answer: "status", "body", "json" or "location"');
  if (!f.drop && f.status === null && f.delayMs === 0) fail('give at least one of "status", "body", "json", "delayMs" or "drop"');
  return f;
}

export function createFaults() {
  let list = [];
  let nextId = 0;

  // raw: one fault, a list of them, or {faults: [...]}.
  function add(raw) {
    const items = Array.isArray(raw) ? raw : Array.isArray(raw?.faults) ? raw.faults : [raw];
    const parsed = items.map((item, i) => parseFault(item, items.length > 1 ? `faults[${i}]` : 'fault'));
    const added = parsed.map((f) => ({ id: ++nextId, ...f, regex: f.pathRegex ? new RegExp(f.pathRegex) : null, used: 0 }));
    list.push(...added);
    return added.map(describe);
  }

  // The first fault that matches and still has uses left; taking it uses it
  // up by one. OPTIONS (CORS preflights) match only a fault that names it, so
  // that a fault meant for a call does not turn into a blocked preflight.
  function take(method, pathname, target) {
    for (const f of list) {
      if (f.times !== null && f.used >= f.times) continue;
      if (f.method === '*' ? method === 'OPTIONS' : f.method !== method) continue;
      if (f.path !== null && !pathname.startsWith(f.path)) continue;
      if (f.regex && !f.regex.test(target)) continue;
      f.used += 1;
      return { ...describe(f), body: f.body };
    }
    return null;
  }

  function describe(f) {
    const { regex, ...rest } = f;
    const body = f.body !== null && f.body.length > SHOWN_BODY_CHARS ? `${f.body.slice(0, 64)}…[${f.body.length} chars]` : f.body;
    return { ...rest, body, remaining: f.times === null ? null : Math.max(0, f.times - f.used) };
  }

  // The faults `raw` in place of all others; a bad one leaves the old list.
  function replace(raw) {
    const before = list;
    list = [];
    try {
      return add(raw);
    } catch (e) {
      list = before;
      throw e;
    }
  }

  return {
    add,
    replace,
    take,
    list: () => list.map(describe),
    clear: () => { list = []; },
  };
}
