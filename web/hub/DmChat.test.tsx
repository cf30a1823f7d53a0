import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen } from '../testing/render';
import { advance, deferred, fakeClient, flush, friend, NOW } from '../testing/fakeClient';
import { UNEXPECTED_ANSWER_MESSAGE, type ApiClient } from '../api/client';
import type { DirectMessage } from '../api/types';
import { DM_POLL_MS, DmChat, formatMessageTime } from './DmChat';

const ME = 1;
const bob = friend({ id: 2, login: 'bob' });
const carol = friend({ id: 3, login: 'carol' });

let api: ApiClient;
let scrolls: number;
const m = <T extends (...args: never[]) => unknown>(fn: T) => vi.mocked(fn);

function msg(id: number, from: number, body = `message ${id}`): DirectMessage {
  return { id, from_user_id: from, body, created_at: new Date(NOW - (100 - id) * 60000).toISOString() };
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(NOW);
  api = fakeClient();
  scrolls = 0;
  Element.prototype.scrollIntoView = vi.fn(() => {
    scrolls += 1;
  });
});
afterEach(() => vi.useRealTimers());

async function show(partner = bob) {
  const view = render(<DmChat api={api} currentUserId={ME} friend={partner} />);
  await flush();
  return view;
}

const bodies = () => [...document.querySelectorAll('.hub-dm-bubble-text')].map((el) => el.textContent);
const field = () => screen.getByRole('textbox', { name: 'Текст сообщения' });
const sendButton = () => screen.getByRole('button', { name: /Отправить|…/ });
const errorText = () => document.querySelector('.hub-panel-error')?.textContent ?? null;

describe('DmChat reading', () => {
  it('shows the loading text, then the messages in reply order on their sides with their times', async () => {
    const read = deferred<DirectMessage[]>();
    m(api.getDmMessages).mockReturnValue(read.promise);
    render(<DmChat api={api} currentUserId={ME} friend={bob} />);
    expect(screen.getByText('Загрузка переписки…')).toHaveClass('hub-empty');
    read.resolve([msg(1, 2, 'hi\nthere'), msg(2, ME, 'hello')]);
    await flush();
    expect(m(api.getDmMessages).mock.calls).toEqual([[2]]);
    const rows = [...document.querySelectorAll('.hub-dm-bubble-row')];
    expect(rows.map((r) => r.className)).toEqual([
      'hub-dm-bubble-row hub-dm-bubble-row--theirs',
      'hub-dm-bubble-row hub-dm-bubble-row--mine',
    ]);
    expect(bodies()).toEqual(['hi\nthere', 'hello']);
    const time = rows[1].querySelector('time')!;
    expect(time).toHaveAttribute('dateTime', msg(2, ME).created_at);
    expect(time).toHaveTextContent(formatMessageTime(msg(2, ME).created_at));
    expect(scrolls).toBe(1);
  });

  it('an empty conversation says "Начните переписку"; a reply that is not a list is refused by the client, and its failure shows', async () => {
    m(api.getDmMessages).mockResolvedValue([]);
    const view = await show();
    expect(screen.getByText('Начните переписку')).toBeInTheDocument();
    expect(errorText()).toBeNull();
    view.unmount();
    m(api.getDmMessages).mockResolvedValue({} as never);
    await show();
    expect(screen.getByText('Начните переписку')).toBeInTheDocument();
    expect(errorText()).toBe(UNEXPECTED_ANSWER_MESSAGE);
  });

  it('reads again every 8 s; the same ids change nothing, a different list replaces it and scrolls', async () => {
    m(api.getDmMessages)
      .mockResolvedValueOnce([msg(1, 2), msg(2, ME)])
      .mockResolvedValueOnce([msg(1, 2, 'edited'), msg(2, ME)])
      .mockResolvedValueOnce([msg(2, ME), msg(3, 2)]);
    await show();
    expect(scrolls).toBe(1);
    await advance(DM_POLL_MS - 1);
    expect(api.getDmMessages).toHaveBeenCalledTimes(1);
    await advance(1);
    expect(api.getDmMessages).toHaveBeenCalledTimes(2);
    expect(bodies()).toEqual(['message 1', 'message 2']);
    expect(scrolls).toBe(1);
    await advance(DM_POLL_MS);
    expect(bodies()).toEqual(['message 2', 'message 3']);
    expect(scrolls).toBe(2);
  });

  it.each([
    [new Error('You can only message friends'), 'You can only message friends'],
    [null, 'Не удалось загрузить сообщения'],
  ])('a failed read shows its error and keeps the list; the next good read clears it', async (failure, text) => {
    m(api.getDmMessages).mockResolvedValueOnce([msg(1, 2)]).mockRejectedValueOnce(failure).mockResolvedValue([msg(1, 2)]);
    await show();
    await advance(DM_POLL_MS);
    expect(errorText()).toBe(text);
    expect(bodies()).toEqual(['message 1']);
    await advance(DM_POLL_MS);
    expect(errorText()).toBeNull();
  });

  it('after a failed first read the next read is quiet: the error and "Начните переписку" stay until it answers', async () => {
    const next = deferred<DirectMessage[]>();
    m(api.getDmMessages).mockRejectedValueOnce(new Error('HTTP 500')).mockReturnValueOnce(next.promise);
    await show();
    await advance(DM_POLL_MS);
    expect(api.getDmMessages).toHaveBeenCalledTimes(2);
    expect(screen.queryByText('Загрузка переписки…')).toBeNull();
    expect(screen.getByText('Начните переписку')).toBeInTheDocument();
    expect(errorText()).toBe('HTTP 500');
    next.resolve([msg(1, 2)]);
    await flush();
    expect(bodies()).toEqual(['message 1']);
    expect(errorText()).toBeNull();
  });

  it('a failed first read shows the error and "Начните переписку"', async () => {
    m(api.getDmMessages).mockRejectedValue(new Error('HTTP 500'));
    await show();
    expect(errorText()).toBe('HTTP 500');
    expect(screen.getByText('Начните переписку')).toBeInTheDocument();
  });

  // One read at a time: reads of one conversation never overlap (a new partner's drop the old one's, below).
  it('a read under way is not sent again at the next period; the reads go on from its answer', async () => {
    const first = deferred<DirectMessage[]>();
    m(api.getDmMessages).mockReturnValueOnce(first.promise).mockResolvedValue([msg(1, 2), msg(2, 2)]);
    await show();
    await advance(DM_POLL_MS);
    await advance(DM_POLL_MS);
    expect(api.getDmMessages).toHaveBeenCalledTimes(1);
    first.resolve([msg(1, 2)]);
    await flush();
    expect(bodies()).toEqual(['message 1']);
    await advance(DM_POLL_MS);
    expect(api.getDmMessages).toHaveBeenCalledTimes(2);
    expect(bodies()).toEqual(['message 1', 'message 2']);
  });

  it('a server whose reads take longer than the poll: the conversation loads and new messages show', async () => {
    const stored = [msg(1, 2, 'first')];
    m(api.getDmMessages).mockImplementation(() => {
      const answer = [...stored];
      return new Promise((resolve) => setTimeout(() => resolve(answer), 10000));
    });
    await show();
    await advance(10000);
    expect(screen.queryByText('Загрузка переписки…')).toBeNull();
    expect(bodies()).toEqual(['first']);
    stored.push(msg(2, 2, 'second'));
    await advance(DM_POLL_MS * 3);
    expect(bodies()).toEqual(['first', 'second']);
  });

  it('a read sent before the send was confirmed keeps the sent message also when reads overlap', async () => {
    const stored = [msg(1, 2)];
    m(api.getDmMessages).mockImplementation(() => {
      const answer = [...stored];
      return new Promise((resolve) => setTimeout(() => resolve(answer), 10000));
    });
    m(api.sendDmMessage).mockImplementation(async (_id, body) => {
      const message = msg(7, ME, body);
      stored.push(message);
      return message;
    });
    await show();
    await advance(10000);
    fireEvent.change(field(), { target: { value: 'hi' } });
    fireEvent.click(sendButton());
    await flush();
    expect(bodies()).toEqual(['message 1', 'hi']);
    // The read issued at 8 s, before the send, answers at 18 s without it.
    await advance(8000);
    expect(bodies()).toEqual(['message 1', 'hi']);
    await advance(DM_POLL_MS * 2);
    expect(bodies()).toEqual(['message 1', 'hi']);
  });

  it('a new partner empties list and draft, shows the loading text and drops late answers for the old one', async () => {
    const late = deferred<DirectMessage[]>();
    const carolRead = deferred<DirectMessage[]>();
    m(api.getDmMessages).mockResolvedValueOnce([msg(1, 2)]).mockReturnValueOnce(late.promise).mockReturnValueOnce(carolRead.promise);
    const view = await show();
    fireEvent.change(field(), { target: { value: 'draft for bob' } });
    await advance(DM_POLL_MS);
    view.rerender(<DmChat api={api} currentUserId={ME} friend={carol} />);
    expect(screen.getByText('Загрузка переписки…')).toBeInTheDocument();
    expect(field()).toHaveValue('');
    late.resolve([msg(1, 2), msg(5, 2, 'bob again')]);
    await flush();
    expect(screen.getByText('Загрузка переписки…')).toBeInTheDocument();
    carolRead.resolve([msg(9, 3, 'from carol')]);
    await flush();
    expect(m(api.getDmMessages).mock.calls.at(-1)).toEqual([3]);
    expect(bodies()).toEqual(['from carol']);
  });

  it('a new partner object with the same id changes nothing', async () => {
    m(api.getDmMessages).mockResolvedValue([msg(1, 2)]);
    const view = await show();
    view.rerender(<DmChat api={api} currentUserId={ME} friend={{ ...bob, display_name: 'Bobby' }} />);
    await flush();
    expect(api.getDmMessages).toHaveBeenCalledTimes(1);
    expect(bodies()).toEqual(['message 1']);
  });

  it('sends 16 reads over two minutes and nothing else', async () => {
    await show();
    await advance(120000);
    expect(api.getDmMessages).toHaveBeenCalledTimes(16);
    const others = Object.entries(api).filter(([key, fn]) => key !== 'getDmMessages' && vi.mocked(fn).mock.calls.length > 0);
    expect(others).toEqual([]);
  });

  it('stops reading when the view goes away', async () => {
    const view = await show();
    view.unmount();
    await advance(DM_POLL_MS * 3);
    expect(api.getDmMessages).toHaveBeenCalledTimes(1);
  });
});

describe('DmChat sending', () => {
  it('sends the trimmed draft, appends the reply, empties the draft and scrolls', async () => {
    const reply = deferred<DirectMessage>();
    m(api.getDmMessages).mockResolvedValue([msg(1, 2)]);
    m(api.sendDmMessage).mockReturnValue(reply.promise);
    await show();
    fireEvent.change(field(), { target: { value: '  hello bob  ' } });
    fireEvent.click(sendButton());
    await flush();
    expect(m(api.sendDmMessage).mock.calls).toEqual([[2, 'hello bob']]);
    expect(sendButton()).toHaveTextContent('…');
    expect(sendButton()).toBeDisabled();
    expect(field()).toBeDisabled();
    const before = scrolls;
    reply.resolve(msg(7, ME, 'hello bob'));
    await flush();
    expect(bodies()).toEqual(['message 1', 'hello bob']);
    expect(field()).toHaveValue('');
    expect(field()).toBeEnabled();
    expect(scrolls).toBe(before + 1);
  });

  it.each([
    ['Enter', {}, 1],
    ['Shift+Enter', { shiftKey: true }, 0],
  ])('%s in the field sends %i times', async (_name, keys, times) => {
    m(api.sendDmMessage).mockResolvedValue(msg(7, ME));
    await show();
    fireEvent.change(field(), { target: { value: 'hi' } });
    fireEvent.keyDown(field(), { key: 'Enter', ...keys });
    await flush();
    expect(api.sendDmMessage).toHaveBeenCalledTimes(times);
  });

  it('a draft of white space keeps the button disabled and Enter sends nothing', async () => {
    await show();
    fireEvent.change(field(), { target: { value: '  \n ' } });
    expect(sendButton()).toBeDisabled();
    fireEvent.keyDown(field(), { key: 'Enter' });
    await flush();
    expect(api.sendDmMessage).not.toHaveBeenCalled();
  });

  it('a second Enter while a send runs sends nothing', async () => {
    m(api.sendDmMessage).mockReturnValue(deferred<DirectMessage>().promise);
    await show();
    fireEvent.change(field(), { target: { value: 'hi' } });
    fireEvent.keyDown(field(), { key: 'Enter' });
    fireEvent.keyDown(field(), { key: 'Enter' });
    await flush();
    expect(api.sendDmMessage).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['a server message', () => Promise.reject(new Error('body required')), 'body required'],
    ['a failure without a message', () => Promise.reject('x'), 'Не удалось отправить сообщение'],
    ['a reply without a message, which the client refuses', () => Promise.resolve(undefined), UNEXPECTED_ANSWER_MESSAGE],
    ['a reply that is not a message, which the client refuses', () => Promise.resolve({ ok: true }), UNEXPECTED_ANSWER_MESSAGE],
  ])('%s: the error shows, the draft stays and nothing is appended', async (_name, answer, text) => {
    m(api.getDmMessages).mockResolvedValue([msg(1, 2)]);
    m(api.sendDmMessage).mockImplementation(answer as unknown as () => Promise<DirectMessage>);
    await show();
    fireEvent.change(field(), { target: { value: 'hi' } });
    fireEvent.click(sendButton());
    await flush();
    expect(errorText()).toBe(text);
    expect(field()).toHaveValue('hi');
    expect(bodies()).toEqual(['message 1']);
    expect(sendButton()).toHaveTextContent('Отправить');
  });

  it('a read issued before the send was confirmed does not remove the sent message; a later read decides', async () => {
    const staleRead = deferred<DirectMessage[]>();
    const reply = deferred<DirectMessage>();
    m(api.getDmMessages)
      .mockResolvedValueOnce([msg(1, 2)])
      .mockReturnValueOnce(staleRead.promise)
      .mockResolvedValueOnce([msg(1, 2), msg(7, ME, 'hi'), msg(8, 2, 'answer')]);
    m(api.sendDmMessage).mockReturnValue(reply.promise);
    await show();
    fireEvent.change(field(), { target: { value: 'hi' } });
    fireEvent.click(sendButton());
    await advance(DM_POLL_MS);
    reply.resolve(msg(7, ME, 'hi'));
    await flush();
    staleRead.resolve([msg(1, 2)]);
    await flush();
    expect(bodies()).toEqual(['message 1', 'hi']);
    await advance(DM_POLL_MS);
    expect(bodies()).toEqual(['message 1', 'hi', 'answer']);
  });

  it('a send that answers after the partner changed is dropped', async () => {
    const reply = deferred<DirectMessage>();
    m(api.sendDmMessage).mockReturnValue(reply.promise);
    m(api.getDmMessages).mockResolvedValue([]);
    const view = await show();
    fireEvent.change(field(), { target: { value: 'for bob' } });
    fireEvent.click(sendButton());
    view.rerender(<DmChat api={api} currentUserId={ME} friend={carol} />);
    await flush();
    reply.resolve(msg(7, ME, 'for bob'));
    await flush();
    expect(bodies()).toEqual([]);
    expect(field()).toBeEnabled();
  });
});

describe('formatMessageTime', () => {
  it('writes a two-digit hour and minute on a 24-hour clock', () => {
    const local = new Date(2026, 2, 10, 7, 5).toISOString();
    expect(formatMessageTime(local)).toBe('07:05');
    expect(formatMessageTime(new Date(2026, 2, 10, 19, 30).toISOString())).toBe('19:30');
  });
});
