// The messenger as a user finds it: a group opened from the servers rail, its
// channel list, the shown channel's header, messages, error box and composer.
import { SignInScreen, waitSignedIn } from './signin.mjs';
import { scaled } from './scale.mjs';

export const TEXTS = {
  selectChannel: 'Select a channel',
  offline: 'Offline — showing cached messages',
  placeholder: 'Message…',
  send: 'Send',
};

const aria = (role, name) => `::-p-aria([name="${name}"][role="${role}"])`;

// Signs a seeded user in through the sign-in screen (remembered, so that a
// restart finds the session).
export async function signInAs(app, login, name) {
  const screen = new SignInScreen(app);
  await screen.isShown(scaled(15000));
  await screen.signIn(login, `${login}-password`, { remember: true });
  await waitSignedIn(app.page, name);
}

export async function openGroup(page, name) {
  const button = await page.waitForSelector(`nav[aria-label="Серверы"] ${aria('button', name)}`, { timeout: scaled(15000) });
  await button.click();
  await page.waitForFunction(() => document.querySelector('aside.nimbo-panel')?.textContent.includes('Channels'), { timeout: scaled(10000), polling: 100 });
}

// The names of the listed channels, with their marks ("#general", "🎤Lounge").
export function channelButtons(page) {
  return page.evaluate(() => [...document.querySelectorAll('aside.nimbo-panel button')].map((b) => b.textContent.trim()));
}

export async function openChannel(page, label) {
  await page.waitForFunction((l) => [...document.querySelectorAll('aside.nimbo-panel button')].some((b) => b.textContent.trim() === l),
    { timeout: scaled(10000), polling: 100 }, label);
  await page.evaluate((l) => {
    [...document.querySelectorAll('aside.nimbo-panel button')].find((b) => b.textContent.trim() === l).click();
  }, label);
}

// What the channel pane shows, as plain data. The message list draws only
// the rows near its view: `messages` are the drawn ones (a long body as far
// as it is drawn), `count` how many the list holds.
export function pane(page) {
  return page.evaluate(() => {
    const section = document.querySelector('section.nimbo-panel');
    if (!section) return null;
    const log = section.querySelector('[role="log"]');
    const input = section.querySelector('input');
    return {
      text: section.innerText,
      header: section.querySelector('.border-b')?.innerText ?? null,
      alert: section.querySelector('[role="alert"]')?.textContent ?? null,
      messages: log ? [...log.children].filter((el) => el.classList.contains('mb-3')).map((el) => ({
        login: el.querySelector('.text-sky-200')?.textContent ?? null,
        time: el.querySelector('.text-slate-500')?.textContent ?? null,
        body: el.querySelector('.mt-0\\.5')?.textContent ?? null,
      })) : null,
      count: log ? Number(log.querySelector('[aria-setsize]')?.getAttribute('aria-setsize') ?? 0) : null,
      input: input ? input.value : null,
    };
  });
}

// Every message the list holds, oldest first, read as the list is scrolled
// from its top to its end (where it is left) by half its height at a time;
// a body of one part (up to some 1,500 Latin letters) comes whole.
export async function listedMessages(page) {
  const seen = new Map();
  await page.evaluate(() => { document.querySelector('section.nimbo-panel [data-message-list]').scrollTop = 0; });
  for (let step = 0; step < 5000; step += 1) {
    const { rows, atEnd } = await page.evaluate(async () => {
      await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
      const list = document.querySelector('section.nimbo-panel [data-message-list]');
      const drawn = [...list.querySelectorAll('[data-message-row]')].map((el) => ({
        at: Number(el.getAttribute('aria-posinset')),
        login: el.querySelector('.text-sky-200')?.textContent ?? null,
        time: el.querySelector('.text-slate-500')?.textContent ?? null,
        body: el.querySelector('.mt-0\\.5')?.textContent ?? null,
      }));
      const end = list.scrollTop + list.clientHeight >= list.scrollHeight - 1;
      if (!end) list.scrollTop += Math.max(1, Math.floor(list.clientHeight / 2));
      return { rows: drawn, atEnd: end };
    });
    for (const { at, ...m } of rows) {
      const before = seen.get(at);
      if (!before || (before.login === null && m.login !== null) || (m.body?.length ?? 0) > (before.body?.length ?? 0)) seen.set(at, m);
    }
    if (atEnd) break;
  }
  return [...seen.entries()].sort(([a], [b]) => a - b).map(([, m]) => m);
}

// Polls the pane until the test function holds; the last state is in the error.
export async function paneUntil(page, what, test, timeout = scaled(10000)) {
  const began = Date.now();
  let last = null;
  while (Date.now() - began < timeout) {
    last = await pane(page);
    if (last && test(last)) return last;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`the channel pane never showed ${what}; it shows ${JSON.stringify(last)}`);
}

export async function typeMessage(page, text) {
  const input = await page.waitForSelector(`section.nimbo-panel ${aria('textbox', TEXTS.placeholder)}`);
  await input.click();
  await input.type(text);
  return input;
}

// The list's row at `at` (its place in the list, from 1) scrolled to, so
// that a place of it is in view: its header line ('head'), the start of its
// body ('start') or the end of its body ('end'). Gives that place's point
// in the page (a little inside its first or last character) once it is
// drawn and in view, or null.
export async function scrollRowInView(page, at, which, timeout = scaled(20000)) {
  const began = Date.now();
  let last = null;
  for (let tries = 0; tries === 0 || Date.now() - began < timeout; tries += 1) {
    const seen = await page.evaluate(async (at, which) => {
      await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
      const list = document.querySelector('section.nimbo-panel [data-message-list]');
      const box = list.getBoundingClientRect();
      const rows = [...list.querySelectorAll('[data-message-row]')];
      const places = rows.map((r) => Number(r.getAttribute('aria-posinset')));
      const row = rows.find((r) => Number(r.getAttribute('aria-posinset')) === at);
      // A view's height at a time, so that no row is passed over; the first
      // row at once (the list keeps what is in view in place as the rows on
      // the way take their heights, which holds small steps back).
      const step = list.clientHeight;
      if (!row) {
        if (at === 1) list.scrollTop = 0;
        else list.scrollTop += at < Math.min(...places) ? -step : step;
        return { note: `row ${at} not drawn (rows ${places}), scrolled to ${list.scrollTop}` };
      }
      const head = row.querySelector('[data-message-head]');
      const parts = [...row.querySelectorAll('[data-message-body] [data-index]')];
      let node = null;
      if (which === 'head') node = head?.querySelector('span')?.firstChild ?? null;
      else if (which === 'start') node = head && parts[0] && Number(parts[0].dataset.index) === Number(head.dataset.index) + 1 ? parts[0].firstChild : null;
      else node = parts.at(-1)?.dataset.messagePart === 'last' ? parts.at(-1).firstChild : null;
      if (!node) {
        // Toward the place: the header line, where it is drawn, to the top.
        if (which !== 'end' && head) list.scrollTop += head.getBoundingClientRect().top - box.top - 10 || -step;
        else list.scrollTop += (which === 'end' ? step : -step) * 0.7;
        return { note: `the ${which} of row ${at} not drawn, scrolled to ${list.scrollTop}` };
      }
      const text = node.nodeValue;
      const range = document.createRange();
      if (which === 'end') {
        const wide = text.length >= 2 && /[\udc00-\udfff]/.test(text.at(-1));
        range.setStart(node, text.length - (wide ? 2 : 1));
        range.setEnd(node, text.length);
      } else {
        range.setStart(node, 0);
        range.setEnd(node, /[\ud800-\udbff]/.test(text[0]) ? 2 : 1);
      }
      const rects = range.getClientRects();
      const r = which === 'end' ? rects[rects.length - 1] : rects[0];
      const y = (r.top + r.bottom) / 2;
      const want = box.top + box.height * (which === 'end' ? 0.75 : 0.25);
      if (y < box.top + 10 || y > box.bottom - 10) {
        list.scrollTop += y - want;
        return { note: `the ${which} of row ${at} at ${y}, out of ${box.top}..${box.bottom}; scrolled to ${list.scrollTop}` };
      }
      return { x: which === 'end' ? r.right - 1 : r.left + 1, y };
    }, at, which);
    if (seen.x !== undefined) return seen;
    last = seen.note;
  }
  if (timeout > 0) throw new Error(`not in view: ${last}`);
  return null;
}
