import { Profiler } from 'react';
import { act, cleanup, fireEvent, render, screen, within } from '../testing/render';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { apiError, htmlResponseError, unreachableError } from '../api/client';
import { cacheMessages, getCachedMessages, loadDraft, markChannelRead, saveDraft } from '../store/localDb';
import { fakeClient, message } from '../testing/fakeClient';
import { estimatedPartHeight, formatMessageTime } from './MessageList';
import { textWidthUnits } from './messageParts';
import { TEXTS, TextChannelView } from './TextChannelView';
import { MAX_CACHE_CALL_CHARS } from './storeWriter';
import { LIVE_BATCH_MS, MAX_SHOWN_MESSAGES } from './useChannelMessages';

vi.mock('../store/localDb', () => ({
  cacheMessages: vi.fn(async () => undefined),
  getCachedMessages: vi.fn(async () => []),
  loadDraft: vi.fn(async () => null),
  markChannelRead: vi.fn(async () => undefined),
  saveDraft: vi.fn(async () => undefined),
}));

const general = { id: 1, name: 'general' };
const random = { id: 2, name: 'random' };

async function settle() {
  await act(async () => {
    for (let i = 0; i < 10; i += 1) await Promise.resolve();
  });
}

async function advance(ms: number) {
  await act(async () => {
    vi.advanceTimersByTime(ms);
  });
  await settle();
}

const input = () => screen.getByRole('textbox', { name: TEXTS.placeholder }) as HTMLInputElement;
const sendButton = () => screen.getByRole('button', { name: TEXTS.send }) as HTMLButtonElement;
// Each message's last line is its body. Found without the role queries, which
// are slow over the hundreds of rows of a flood.
const bodies = () =>
  [...(document.querySelector('[role="log"]')?.children ?? [])]
    .filter((el) => el.classList.contains('mb-3'))
    .map((el) => el.lastElementChild?.textContent ?? null);
const type = (text: string) => fireEvent.change(input(), { target: { value: text } });
const enter = (shiftKey = false) => fireEvent.keyDown(input(), { key: 'Enter', shiftKey });
const alertText = () => screen.queryByRole('alert')?.textContent ?? null;

function open(channel = general) {
  const api = fakeClient({ hold: 'all' });
  const view = render(<TextChannelView api={api.client} channel={channel} />);
  return { api, view, show: (next: typeof general) => view.rerender(<TextChannelView api={api.client} channel={next} />) };
}

// jsdom lays nothing out, so the message list would show no row: it is
// given a height that holds every row of these tests (the list draws the
// rows in view only), and each part of a row the height the list took it to
// have.
let listHeight: number;
let sizes: { mockRestore(): void }[];

beforeEach(() => {
  vi.useFakeTimers();
  listHeight = 1e9;
  sizes = [
    vi.spyOn(Element.prototype, 'clientHeight', 'get').mockImplementation(function (this: Element) {
      return this.hasAttribute('data-message-list') ? listHeight : 0;
    }),
    vi.spyOn(HTMLElement.prototype, 'offsetHeight', 'get').mockImplementation(function (this: HTMLElement) {
      if (!this.hasAttribute('data-index')) return 0;
      const head = this.hasAttribute('data-message-head');
      const units = textWidthUnits(this.textContent ?? '');
      return estimatedPartHeight({ from: head ? -1 : 0, last: this.dataset.messagePart === 'last', units }, 0);
    }),
  ];
});

afterEach(() => {
  // Unmounting writes a pending draft: it belongs to the test that typed it.
  cleanup();
  for (const size of sizes) size.mockRestore();
  vi.useRealTimers();
  vi.mocked(cacheMessages).mockReset().mockResolvedValue(undefined);
  vi.mocked(getCachedMessages).mockReset().mockResolvedValue([]);
  vi.mocked(loadDraft).mockReset().mockResolvedValue(null);
  vi.mocked(markChannelRead).mockReset().mockResolvedValue(undefined);
  vi.mocked(saveDraft).mockReset().mockResolvedValue(undefined);
});

/** What the client rejects with when no answer came. */
const networkFailure = () => unreachableError(new TypeError('Failed to fetch'));

describe('opening a channel', () => {
  it('shows the draft and the history, caches it, marks the last one read and subscribes once open', async () => {
    vi.mocked(loadDraft).mockResolvedValue('half a thought');
    const { api } = open();
    expect(screen.getByText('#general')).toBeInTheDocument();
    expect(api.getMessages).toHaveBeenCalledWith(1, 50);
    await settle();
    expect(input().value).toBe('half a thought');

    const page = [message(1), message(2), message(3)];
    api.last('getMessages').resolve(page);
    await settle();
    expect(bodies()).toEqual(['message 1', 'message 2', 'message 3']);
    expect(cacheMessages).toHaveBeenCalledWith(1, page);
    expect(markChannelRead).toHaveBeenCalledWith(1, 3);
    expect(vi.mocked(cacheMessages).mock.invocationCallOrder[0]).toBeLessThan(vi.mocked(markChannelRead).mock.invocationCallOrder[0]);
    expect(screen.queryByText(TEXTS.offline)).toBeNull();

    expect(api.sockets).toHaveLength(1);
    expect(api.socket.sent).toEqual([]);
    act(() => api.socket.open());
    expect(api.socket.sent).toEqual([{ type: 'subscribe', channel_id: 1 }]);
  });

  it('an empty history sets no read mark', async () => {
    const { api } = open();
    api.last('getMessages').resolve([]);
    await settle();
    expect(cacheMessages).toHaveBeenCalledWith(1, []);
    expect(markChannelRead).not.toHaveBeenCalled();
  });

  it('a history longer than the list shows its newest, and caches them in calls of bounded size, then marks the newest read', async () => {
    const { api } = open();
    const long = 'x'.repeat(16 * 1024);
    const page = Array.from({ length: 2 * MAX_SHOWN_MESSAGES }, (_, i) => message(i + 1, 1, `${i + 1} ${long}`.slice(0, long.length)));
    api.last('getMessages').resolve(page);
    await settle();
    const shown = bodies();
    expect(shown).toHaveLength(MAX_SHOWN_MESSAGES);
    expect([shown[0]?.split(' ')[0], shown.at(-1)?.split(' ')[0]]).toEqual([String(MAX_SHOWN_MESSAGES + 1), String(2 * MAX_SHOWN_MESSAGES)]);

    // The writer goes on as each call answers.
    for (let i = 0; i < 100; i += 1) await settle();
    const calls = vi.mocked(cacheMessages).mock.calls.map(([, batch]) => batch);
    expect(calls.length).toBeGreaterThan(1);
    for (const batch of calls) expect(batch.reduce((n, m) => n + m.body.length, 0)).toBeLessThanOrEqual(MAX_CACHE_CALL_CHARS);
    expect(calls.flat().map((m) => m.id)).toEqual(page.slice(MAX_SHOWN_MESSAGES).map((m) => m.id));
    expect(markChannelRead).toHaveBeenCalledWith(1, 2 * MAX_SHOWN_MESSAGES);
  });

  it('a store failure after a good history read keeps the server\'s reply', async () => {
    vi.mocked(cacheMessages).mockRejectedValue('database is locked');
    const { api } = open();
    api.last('getMessages').resolve([message(1), message(2)]);
    await settle();
    expect(bodies()).toEqual(['message 1', 'message 2']);
    expect(alertText()).toBeNull();
    expect(screen.queryByText(TEXTS.offline)).toBeNull();
    expect(getCachedMessages).not.toHaveBeenCalled();
  });
});

describe('the message list', () => {
  it('draws only the rows in view, the newest last, each telling its place in the list', async () => {
    listHeight = 600;
    const { api } = open();
    const page = Array.from({ length: MAX_SHOWN_MESSAGES }, (_, i) => message(i + 1, 1, `${i + 1} ${'long text '.repeat(200)}`));
    api.last('getMessages').resolve(page);
    await settle();
    const rows = within(screen.getByRole('log', { name: 'Messages' })).getAllByRole('article');
    expect(rows.length).toBeGreaterThan(1);
    expect(rows.length).toBeLessThan(8);
    expect(rows.map((row) => row.getAttribute('aria-setsize'))).toEqual(rows.map(() => String(MAX_SHOWN_MESSAGES)));
    expect(rows.map((row) => Number(row.getAttribute('aria-posinset')))).toEqual(
      Array.from({ length: rows.length }, (_, i) => MAX_SHOWN_MESSAGES - rows.length + 1 + i),
    );
    expect(bodies().at(-1)).toBe(page.at(-1)?.body);
  });

  it('is read, not announced: a message that comes in after the history is said by a line of its own, a long one by its first lines', async () => {
    const { api } = open();
    const log = screen.getByRole('log', { name: 'Messages' });
    expect(log.getAttribute('aria-live')).toBe('off');
    api.last('getMessages').resolve([message(1), message(2)]);
    await settle();
    const said = screen.getByRole('status');
    expect(said.textContent).toBe('');
    act(() => api.socket.open());
    act(() => api.socket.frame({ type: 'message:new', payload: message(3, 1, 'live one') }));
    await advance(LIVE_BATCH_MS);
    expect(said.textContent).toBe('alice: live one');
    const long = `${'word '.repeat(400)}${'end '.repeat(400)}`;
    act(() => api.socket.frame({ type: 'message:new', payload: message(4, 1, long) }));
    await advance(LIVE_BATCH_MS);
    expect(said.textContent?.startsWith('alice: word word')).toBe(true);
    expect(said.textContent).not.toContain('end');
  });
});

describe('when the history cannot be read', () => {
  const cached = [message(7, 1, 'cached seven'), message(8, 1, 'cached eight')];
  it.each<[string, unknown]>([
    ['a network failure', networkFailure()],
    ['an HTML answer', htmlResponseError()],
    ['a 503', apiError('HTTP 503', 503)],
    ['a 500 with a message', apiError('Internal server error', 500)],
  ])('%s shows the cache with the offline line, or the failure without a cache', async (_, failure) => {
    vi.mocked(getCachedMessages).mockResolvedValueOnce(cached);
    const first = open();
    first.api.last('getMessages').reject(failure);
    await settle();
    expect(getCachedMessages).toHaveBeenCalledWith(1);
    expect(bodies()).toEqual(['cached seven', 'cached eight']);
    expect(screen.getByText(TEXTS.offline)).toBeInTheDocument();
    expect(alertText()).toBeNull();
    first.view.unmount();

    const second = open();
    second.api.last('getMessages').reject(failure);
    await settle();
    expect(bodies()).toEqual([]);
    expect(screen.queryByText(TEXTS.offline)).toBeNull();
    expect(alertText()).toBe((failure as Error).message);
  });

  it.each<[string, unknown, string]>([
    ['a 403 shows the server\'s message', apiError('Not a member of this group', 403), 'Not a member of this group'],
    ['a 404 without a message shows its status', apiError('HTTP 404', 404), 'HTTP 404'],
    ['a failure without a message shows the fixed text', apiError('', 400), TEXTS.loadFailed],
  ])('%s and leaves the cache alone', async (_, failure, shown) => {
    vi.mocked(getCachedMessages).mockResolvedValue(cached);
    const { api } = open();
    api.last('getMessages').reject(failure);
    await settle();
    expect(alertText()).toBe(shown);
    expect(getCachedMessages).not.toHaveBeenCalled();
    expect(bodies()).toEqual([]);
  });

  it('a later send removes the offline line and appends the sent message', async () => {
    vi.mocked(getCachedMessages).mockResolvedValue(cached);
    const { api } = open();
    api.last('getMessages').reject(networkFailure());
    await settle();
    type('back online');
    enter();
    await settle();
    api.last('sendMessage').resolve(message(9, 1, 'back online'));
    await settle();
    expect(screen.queryByText(TEXTS.offline)).toBeNull();
    expect(bodies()).toEqual(['cached seven', 'cached eight', 'back online']);
  });
});

describe('live messages', () => {
  it('appends and caches a frame of this channel once; other channels, text ids and other types change nothing', async () => {
    const { api } = open();
    api.last('getMessages').resolve([message(1)]);
    await settle();
    act(() => api.socket.open());
    vi.mocked(cacheMessages).mockClear();

    const fresh = message(2, 1, 'live one');
    act(() => {
      api.socket.frame({ type: 'message:new', payload: fresh });
      api.socket.frame({ type: 'message:new', payload: fresh });
      api.socket.frame({ type: 'message:new', payload: message(3, 2, 'elsewhere') });
      api.socket.frame({ type: 'message:new', payload: { ...message(4, 1, 'text id'), channel_id: '1' } });
      api.socket.frame({ type: 'subscribed', channel_id: 1 });
      api.socket.frame({ type: 'message:new' });
    });
    await advance(LIVE_BATCH_MS);
    expect(bodies()).toEqual(['message 1', 'live one']);
    expect(cacheMessages).toHaveBeenCalledTimes(1);
    expect(cacheMessages).toHaveBeenCalledWith(1, [fresh]);
    expect(markChannelRead).toHaveBeenCalledTimes(1);
  });

  it('drops a frame whose message does not fit the record, and takes the next good one', async () => {
    const { api } = open();
    api.last('getMessages').resolve([message(1)]);
    await settle();
    act(() => api.socket.open());
    vi.mocked(cacheMessages).mockClear();
    const good = message(9, 1, 'fits');
    const misfits: unknown[] = [
      null,
      'message 2',
      { ...message(2), body: undefined },
      { ...message(3), body: 42 },
      { ...message(4), id: '4' },
      { ...message(5), user_login: { name: 'alice' } },
      { ...message(6), created_at: 1767268800000 },
      { id: 8, channel_id: 1 },
    ];
    act(() => {
      for (const payload of misfits) api.socket.frame({ type: 'message:new', payload });
      api.socket.frame({ type: 'message:new', payload: good });
    });
    await advance(LIVE_BATCH_MS);
    expect(bodies()).toEqual(['message 1', 'fits']);
    expect(vi.mocked(cacheMessages).mock.calls).toEqual([[1, [good]]]);
  });

  it('a flood makes one list update and one cache write per burst, and the list keeps the newest messages', async () => {
    let commits = 0;
    const api = fakeClient({ hold: 'all' });
    render(
      <Profiler id="channel" onRender={() => (commits += 1)}>
        <TextChannelView api={api.client} channel={general} />
      </Profiler>,
    );
    api.last('getMessages').resolve([message(1)]);
    await settle();
    act(() => api.socket.open());
    vi.mocked(cacheMessages).mockClear();

    const flood = (from: number, count: number) =>
      act(() => {
        for (let id = from; id < from + count; id += 1) api.socket.frame({ type: 'message:new', payload: message(id, 1, `live ${id}`) });
      });
    commits = 0;
    flood(2, 1000);
    expect(commits).toBe(0);
    await advance(LIVE_BATCH_MS);
    expect(commits).toBe(1);
    expect(cacheMessages).toHaveBeenCalledTimes(1);
    const written = vi.mocked(cacheMessages).mock.calls[0][1];
    expect(written.map((m) => m.id)).toEqual(Array.from({ length: MAX_SHOWN_MESSAGES }, (_, i) => 502 + i));
    const shown = bodies();
    expect(shown).toHaveLength(MAX_SHOWN_MESSAGES);
    expect([shown[0], shown.at(-1)]).toEqual(['live 502', 'live 1001']);

    // The next burst waits for the write under way, then goes as one batch.
    let finish!: () => void;
    vi.mocked(cacheMessages).mockClear().mockImplementationOnce(() => new Promise<void>((resolve) => (finish = resolve)));
    flood(1002, 3);
    await advance(LIVE_BATCH_MS);
    flood(1005, 3);
    await advance(LIVE_BATCH_MS);
    flood(1008, 3);
    await advance(LIVE_BATCH_MS);
    expect(cacheMessages).toHaveBeenCalledTimes(1);
    finish();
    await settle();
    expect(vi.mocked(cacheMessages).mock.calls.map(([, batch]) => batch.map((m) => m.id))).toEqual([
      [1002, 1003, 1004],
      [1005, 1006, 1007, 1008, 1009, 1010],
    ]);
    expect(bodies()).toHaveLength(MAX_SHOWN_MESSAGES);
    expect(bodies().at(-1)).toBe('live 1010');
  });

  it('a socket that drops while shown comes back, subscribes again and fills the gap from the history', async () => {
    const { api } = open();
    api.last('getMessages').resolve([message(1), message(2)]);
    await settle();
    act(() => api.socket.open());
    act(() => api.socket.drop());
    expect(api.sockets).toHaveLength(1);
    await advance(500);
    expect(api.sockets).toHaveLength(2);
    act(() => api.socket.open());
    expect(api.socket.sent).toEqual([{ type: 'subscribe', channel_id: 1 }]);
    expect(api.getMessages).toHaveBeenCalledTimes(2);
    api.last('getMessages').resolve([message(2), message(3, 1, 'said while away')]);
    await settle();
    expect(bodies()).toEqual(['message 1', 'message 2', 'said while away']);
    expect(markChannelRead).toHaveBeenLastCalledWith(1, 3);
  });
});

describe('two history reads', () => {
  // The first read still on its way, and the refill asked for once the socket came back.
  async function refilled() {
    const { api } = open();
    const first = api.last('getMessages');
    act(() => api.socket.open());
    act(() => api.socket.drop());
    await advance(500);
    act(() => api.socket.open());
    return { api, first, refill: api.last('getMessages') };
  }

  it('an answer of the first read that comes after the refill\'s is not applied, a failure included', async () => {
    vi.mocked(getCachedMessages).mockResolvedValue([message(40, 1, 'cached')]);
    const { first, refill } = await refilled();
    refill.resolve([message(2), message(3, 1, 'newest')]);
    await settle();
    expect(bodies()).toEqual(['message 2', 'newest']);

    first.reject(networkFailure());
    await settle();
    expect(bodies()).toEqual(['message 2', 'newest']);
    expect(screen.queryByText(TEXTS.offline)).toBeNull();
    expect(alertText()).toBeNull();
    expect(markChannelRead).toHaveBeenCalledTimes(1);
  });

  it('an answer of the first read that comes before the refill\'s is applied, and the refill adds to it', async () => {
    const { first, refill } = await refilled();
    first.resolve([message(1), message(2)]);
    await settle();
    refill.resolve([message(2), message(3)]);
    await settle();
    expect(bodies()).toEqual(['message 1', 'message 2', 'message 3']);
  });

  it('a refill that fails shows nothing of its own, and the first read still on its way is applied', async () => {
    vi.mocked(getCachedMessages).mockResolvedValue([message(40, 1, 'cached')]);
    const { first, refill } = await refilled();
    refill.reject(networkFailure());
    await settle();
    expect(getCachedMessages).not.toHaveBeenCalled();
    expect(alertText()).toBeNull();
    first.resolve([message(1), message(2)]);
    await settle();
    expect(bodies()).toEqual(['message 1', 'message 2']);
    expect(screen.queryByText(TEXTS.offline)).toBeNull();
    expect(markChannelRead).toHaveBeenCalledWith(1, 2);
  });
});

describe('sending', () => {
  async function ready() {
    const opened = open();
    opened.api.last('getMessages').resolve([message(1)]);
    await settle();
    return opened;
  }

  it('Enter sends the trimmed text, empties the input, deletes the draft and shows the message once', async () => {
    const { api } = await ready();
    act(() => api.socket.open());
    type('  hello there ');
    enter();
    await settle();
    expect(api.sendMessage).toHaveBeenCalledWith(1, 'hello there');
    expect(sendButton().disabled).toBe(true);
    enter();
    await settle();
    expect(api.sendMessage).toHaveBeenCalledTimes(1);

    const sent = message(5, 1, 'hello there');
    act(() => api.socket.frame({ type: 'message:new', payload: sent }));
    api.last('sendMessage').resolve(sent);
    await settle();
    expect(bodies()).toEqual(['message 1', 'hello there']);
    expect(input().value).toBe('');
    expect(sendButton().disabled).toBe(false);
    expect(saveDraft).toHaveBeenLastCalledWith(1, '');
    expect(markChannelRead).toHaveBeenLastCalledWith(1, 5);

    await advance(1000);
    expect(saveDraft).toHaveBeenCalledTimes(1);
  });

  it('a text typed and sent at once leaves no draft, even when the server answers after the draft timer', async () => {
    const { api } = await ready();
    type('quick');
    enter();
    await advance(400);
    expect(saveDraft).toHaveBeenLastCalledWith(1, 'quick');
    api.last('sendMessage').resolve(message(6, 1, 'quick'));
    await settle();
    expect(saveDraft).toHaveBeenLastCalledWith(1, '');
  });

  it('a send answered after the channel was left still deletes that channel\'s draft', async () => {
    const { api, show } = await ready();
    type('on its way');
    enter();
    await settle();
    show(random);
    expect(saveDraft).toHaveBeenLastCalledWith(1, 'on its way');
    api.calls.sendMessage[0].resolve(message(7, 1, 'on its way'));
    await settle();
    expect(saveDraft).toHaveBeenLastCalledWith(1, '');
    expect(bodies()).toEqual([]);
  });

  it('a failure shows its message (or "Send failed") and keeps the text as typed', async () => {
    const { api } = await ready();
    type(' keep me ');
    enter();
    await settle();
    api.last('sendMessage').reject(apiError('body required', 400));
    await settle();
    expect(alertText()).toBe('body required');
    expect(input().value).toBe(' keep me ');
    fireEvent.click(sendButton());
    await settle();
    api.last('sendMessage').reject('no message');
    await settle();
    expect(alertText()).toBe(TEXTS.sendFailed);
  });

  it('Shift+Enter and a text of spaces send nothing', async () => {
    const { api } = await ready();
    type('line');
    enter(true);
    type('   ');
    enter();
    fireEvent.click(sendButton());
    await settle();
    expect(api.sendMessage).not.toHaveBeenCalled();
    expect(input().value).toBe('   ');
  });
});

describe('drafts and moving between channels', () => {
  it('saves the draft 400 ms after the last change', async () => {
    open();
    type('a');
    await advance(300);
    type('ab');
    await advance(399);
    expect(saveDraft).not.toHaveBeenCalled();
    await advance(1);
    expect(saveDraft).toHaveBeenCalledWith(1, 'ab');
  });

  it('leaving 100 ms after typing keeps that channel\'s draft; the next channel starts empty', async () => {
    const { api, show } = open();
    act(() => api.socket.open());
    type('for general');
    await advance(100);
    const first = api.socket;
    show(random);
    expect(saveDraft).toHaveBeenCalledWith(1, 'for general');
    expect(first.sent).toEqual([{ type: 'subscribe', channel_id: 1 }, { type: 'unsubscribe', channel_id: 1 }]);
    expect(first.closed).toBe(true);
    expect(screen.getByText('#random')).toBeInTheDocument();
    expect(input().value).toBe('');
    expect(bodies()).toEqual([]);
    type('for random');
    await advance(400);
    expect(saveDraft).toHaveBeenLastCalledWith(2, 'for random');
    expect(saveDraft).toHaveBeenCalledTimes(2);
  });

  it('late results of the channel left are not applied to the one shown', async () => {
    let answerDraft: (text: string | null) => void = () => undefined;
    vi.mocked(loadDraft).mockImplementationOnce(() => new Promise((resolve) => (answerDraft = resolve)));
    vi.mocked(getCachedMessages).mockResolvedValue([message(40, 1, 'cached general')]);
    const { api, show } = open();
    const generalHistory = api.last('getMessages');
    show(random);
    const randomHistory = api.last('getMessages');

    answerDraft('general draft');
    generalHistory.reject(networkFailure());
    await settle();
    expect(input().value).toBe('');
    expect(bodies()).toEqual([]);
    expect(screen.queryByText(TEXTS.offline)).toBeNull();

    randomHistory.resolve([message(50, 2, 'random one')]);
    await settle();
    expect(bodies()).toEqual(['random one']);
  });

  it('a channel shown again while its first read is on its way reads anew, and the first answer is dropped', async () => {
    const { api, show } = open();
    const first = api.last('getMessages');
    show(random);
    show(general);
    const generalReads = api.calls.getMessages.filter((call) => call.args[0] === general.id);
    expect(generalReads).toHaveLength(2);

    first.resolve([message(1, 1, 'asked before the second showing')]);
    await settle();
    expect(bodies()).toEqual([]);
    expect(cacheMessages).not.toHaveBeenCalled();

    generalReads[1].resolve([message(1, 1, 'asked before the second showing'), message(2, 1, 'said since')]);
    await settle();
    expect(bodies()).toEqual(['asked before the second showing', 'said since']);
    expect(markChannelRead).toHaveBeenLastCalledWith(1, 2);
  });

  it('leaving before the socket opened closes it without an unsubscribe, and it is not tried again', async () => {
    const { api, view } = open();
    const socket = api.socket;
    view.unmount();
    expect(socket.sent).toEqual([]);
    expect(socket.closed).toBe(true);
    act(() => socket.drop());
    await advance(10000);
    expect(api.sockets).toHaveLength(1);
  });
});

describe('helpers', () => {
  it('formatMessageTime is the web view\'s date and time; a bad time is shown as sent', () => {
    const at = '2026-01-01T12:00:00.000Z';
    expect(formatMessageTime(at)).toBe(new Date(at).toLocaleString());
    expect(formatMessageTime('yesterday')).toBe('yesterday');
  });
});
