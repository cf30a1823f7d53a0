import { act, renderHook } from '../testing/render';
import type { ApiClient } from '../api/client';
import type { UnreadCount } from '../api/types';
import { fakeClient } from '../testing/fakeClient';
import { useUnreadPoll } from './useUnreadPoll';

const PERIOD = 45000;

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

/** A poll whose reads answer by hand, in any order. */
function poll(api: ApiClient = fakeClient()) {
  const answers: ((count: number) => void)[] = [];
  const read = vi.fn(() => new Promise<UnreadCount>((resolve) => answers.push((count) => resolve({ count }))));
  const hook = renderHook(({ client }) => useUnreadPoll(client, 'badge', read, PERIOD), { initialProps: { client: api } });
  const answer = (index: number, count: number) => act(async () => answers[index](count));
  const tick = () => act(async () => void vi.advanceTimersByTime(PERIOD));
  return { hook, read, answer, tick, count: () => hook.result.current[0] };
}

describe('useUnreadPoll', () => {
  it('a server slower than the period: each count shows when it arrives', async () => {
    const { answer, tick, count } = poll();
    await tick();
    await answer(0, 3);
    expect(count()).toBe(3);
    await tick();
    await answer(1, 4);
    expect(count()).toBe(4);
  });

  // One read at a time: a count older than the one shown cannot come after it.
  it('a tick while a read is under way sends no second read; the next read follows a period after the answer', async () => {
    const { read, answer, tick, count } = poll();
    await tick();
    await tick();
    expect(read).toHaveBeenCalledTimes(1);
    await answer(0, 2);
    expect(count()).toBe(2);
    await tick();
    expect(read).toHaveBeenCalledTimes(2);
  });

  it('counts for an earlier client, or after the badge is gone, are dropped', async () => {
    const { hook, read, answer, count } = poll();
    hook.rerender({ client: fakeClient() });
    expect(read).toHaveBeenCalledTimes(2);
    await answer(0, 5);
    expect(count()).toBe(0);
    await answer(1, 1);
    expect(count()).toBe(1);
    hook.unmount();
    await act(async () => void vi.advanceTimersByTime(PERIOD * 3));
    expect(read).toHaveBeenCalledTimes(2);
  });
});
