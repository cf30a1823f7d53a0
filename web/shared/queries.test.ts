import { focusManager, onlineManager, useQuery, useQueryClient } from '@tanstack/react-query';
import { StrictMode, createElement, type ReactNode } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, renderHook } from '../testing/render';
import { clientKey, readAnew, readFailedAgain, useShownFailure, wasReadAgain } from './queries';

// A server whose reads answer when the test says: each call is one pending
// read, named by its order of issue (0, 1, …).
function server() {
  const reads: { key: unknown; resolve: (value: string) => void; reject: (failure: unknown) => void }[] = [];
  const read = vi.fn(
    (key: unknown) =>
      new Promise<string>((resolve, reject) => {
        reads.push({ key, resolve, reject });
      }),
  );
  return { reads, read };
}

interface Props {
  id: number;
  enabled?: boolean;
  readsAgain?: boolean;
}

/** A view's read of subject `id` on the client's defaults. */
function mount(read: (key: unknown) => Promise<string>, initial: Props, wrapper?: (p: { children: ReactNode }) => ReactNode) {
  return renderHook(
    ({ id, enabled = true, readsAgain }: Props) => {
      const queryKey = ['subject', id];
      const result = useQuery({ queryKey, queryFn: () => read(id), enabled, meta: readsAgain === false ? { readsAgain } : undefined });
      return { ...result, shown: useShownFailure(result), queries: useQueryClient() };
    },
    { initialProps: initial, wrapper },
  );
}

const settle = () => act(async () => {});
/** Lets a timer tick pass: what no view shows is dropped by then. */
const tick = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));

afterEach(() => {
  vi.useRealTimers();
  onlineManager.setOnline(true);
  focusManager.setFocused(undefined);
});

describe('the client’s defaults', () => {
  it('a failed read is read once: no retry, and no read again on focus or when the network comes back', async () => {
    const s = server();
    const { result } = mount(s.read, { id: 1 });
    s.reads[0].reject(new Error('HTTP 500'));
    await settle();
    expect(result.current.error).toEqual(new Error('HTTP 500'));
    act(() => {
      focusManager.setFocused(false);
      focusManager.setFocused(true);
      onlineManager.setOnline(false);
      onlineManager.setOnline(true);
    });
    await settle();
    expect(s.read).toHaveBeenCalledTimes(1);
  });

  it('offline, a read is sent all the same and its failure shows: it does not wait for the network', async () => {
    onlineManager.setOnline(false);
    const s = server();
    const { result } = mount(s.read, { id: 1 });
    expect(s.read).toHaveBeenCalledTimes(1);
    s.reads[0].reject(new TypeError('Failed to fetch'));
    await settle();
    expect(result.current).toMatchObject({ isError: true, fetchStatus: 'idle' });
  });

  it('a view shows only what its own reads answered: a new key starts empty, a key shown again is read again', async () => {
    const s = server();
    const { result, rerender } = mount(s.read, { id: 1 });
    s.reads[0].resolve('one');
    await settle();
    await act(async () => rerender({ id: 2 }));
    expect(result.current).toMatchObject({ data: undefined, isPending: true });
    s.reads[1].resolve('two');
    await tick();
    await act(async () => rerender({ id: 1 }));
    expect(result.current).toMatchObject({ data: undefined, isPending: true });
    expect(s.reads.map((r) => r.key)).toEqual([1, 2, 1]);
    // The same values in a new array are the same key: nothing is read again.
    rerender({ id: 1 });
    expect(s.read).toHaveBeenCalledTimes(3);
  });

  it('a second view of a subject already shown reads for itself: an answer is stale at once', async () => {
    const s = server();
    const { rerender } = renderHook(({ second }: { second: boolean }) => {
      useQuery({ queryKey: ['subject', 1], queryFn: () => s.read(1) });
      return useQuery({ queryKey: ['subject', 1], queryFn: () => s.read(1), enabled: second });
    }, { initialProps: { second: false } });
    s.reads[0].resolve('one');
    await settle();
    await act(async () => rerender({ second: true }));
    expect(s.read).toHaveBeenCalledTimes(2);
  });

  it('under strict mode, a view’s read is sent once and its answer shown', async () => {
    const s = server();
    const wrapper = ({ children }: { children: ReactNode }) => createElement(StrictMode, null, children);
    const { result } = mount(s.read, { id: 1 }, wrapper);
    expect(s.read).toHaveBeenCalledTimes(1);
    s.reads[0].resolve('one');
    await settle();
    expect(result.current.data).toBe('one');
  });
});

describe('readFailedAgain', () => {
  it('a read whose last answer failed reads again, quietly, and shows its answer; once it answered, it is not read again', async () => {
    const s = server();
    const { result } = mount(s.read, { id: 1 });
    s.reads[0].reject(new TypeError('Failed to fetch'));
    await settle();
    await act(async () => void readFailedAgain(result.current.queries));
    expect(s.read).toHaveBeenCalledTimes(2);
    // Quiet: the view still shows the failure while it runs (TanStack itself has forgotten it).
    expect(result.current.shown).toEqual({ failed: true, failure: new TypeError('Failed to fetch') });
    expect(result.current).toMatchObject({ isFetched: true, isFetching: true });
    s.reads[1].resolve('back');
    await settle();
    expect(result.current).toMatchObject({ data: 'back', shown: { failed: false } });
    await act(() => readFailedAgain(result.current.queries));
    expect(s.read).toHaveBeenCalledTimes(2);
  });

  type View = ReturnType<typeof mount>;
  const failFirst = async (s: ReturnType<typeof server>) => {
    s.reads[0].reject(new Error('down'));
    await settle();
  };
  it.each<[string, Props, (s: ReturnType<typeof server>, view: View) => Promise<void>]>([
    ['a read that succeeded', { id: 1 }, async (s) => s.reads[0].resolve('one')],
    ['a read still under way', { id: 1 }, async () => undefined],
    [
      // An answer, then a read again that failed: it reads again, and is not sent twice while that runs.
      'a failed read under way again',
      { id: 1 },
      async (s, view) => {
        s.reads[0].resolve('one');
        await settle();
        await act(async () => void view.result.current.refetch());
        s.reads[1].reject(new Error('down'));
        await settle();
        await act(async () => void readFailedAgain(view.result.current.queries));
        expect(s.read).toHaveBeenCalledTimes(3);
      },
    ],
    [
      'a failed read the view does not run now',
      { id: 1 },
      async (s, view) => {
        await failFirst(s);
        view.rerender({ id: 1, enabled: false });
      },
    ],
    [
      // Asked before the next timer tick drops it.
      'a failed read of a subject the view has left',
      { id: 1 },
      async (s, view) => {
        await failFirst(s);
        vi.useFakeTimers();
        view.rerender({ id: 2 });
      },
    ],
    ['a failed read left to whoever asks for it', { id: 1, readsAgain: false }, failFirst],
  ])('%s is not read again', async (_name, props, arrange) => {
    const s = server();
    const view = mount(s.read, props);
    await arrange(s, view);
    await settle();
    const before = s.read.mock.calls.length;
    await act(async () => void readFailedAgain(view.result.current.queries));
    expect(s.read).toHaveBeenCalledTimes(before);
  });
});

describe('useShownFailure', () => {
  it('shows a read\'s failure, without a value too, until an answer; a new key starts without one', async () => {
    const s = server();
    const { result, rerender } = mount(s.read, { id: 1 });
    expect(result.current.shown).toEqual({ failed: false, failure: undefined });
    s.reads[0].reject(undefined);
    await settle();
    expect(result.current.shown).toEqual({ failed: true, failure: undefined });
    await act(async () => rerender({ id: 2 }));
    expect(result.current.shown.failed).toBe(false);
    s.reads[1].reject(new Error('two'));
    await settle();
    await act(async () => void result.current.refetch());
    expect(result.current.shown).toEqual({ failed: true, failure: new Error('two') });
    s.reads[2].reject(new Error('again'));
    await settle();
    expect(result.current.shown).toEqual({ failed: true, failure: new Error('again') });
  });
});

describe('late answers', () => {
  it('a view shows the answers of its own key only: not what a key it left answers late, nor a read a later one replaced', async () => {
    const s = server();
    const { result, rerender } = mount(s.read, { id: 1 });
    s.reads[0].resolve('a0');
    await settle();
    // A read of subject 1 under way when the view moves to subject 2 answers late.
    await act(async () => void result.current.refetch());
    rerender({ id: 2 });
    s.reads[2].resolve('a2');
    await settle();
    s.reads[1].resolve('late');
    await settle();
    expect(s.reads.map((r) => r.key)).toEqual([1, 1, 2]);
    expect(result.current.data).toBe('a2');
    // A read again cancels the one under way: its answer is dropped.
    await act(async () => void result.current.refetch());
    await act(async () => void result.current.refetch());
    s.reads[4].resolve('newest');
    s.reads[3].resolve('replaced');
    await settle();
    expect(result.current.data).toBe('newest');
  });
});

describe('readAnew', () => {
  it('drops the read under way, also one with no answer yet, and reads again: one exchange, the second answer shown', async () => {
    const s = server();
    const { result } = mount(s.read, { id: 1 });
    // TanStack's refetch would join the first read here.
    void readAnew(result.current.queries, ['subject', 1]);
    await settle();
    expect(s.read).toHaveBeenCalledTimes(2);
    s.reads[1].resolve('second');
    await settle();
    s.reads[0].resolve('first');
    await settle();
    expect(result.current.data).toBe('second');
    expect(wasReadAgain(result.current.queries, ['subject', 1])).toBe(false);
  });

  it('its failure is the query\'s, and the promise\'s with throwOnError; a read of readFailedAgain says so', async () => {
    const s = server();
    const { result } = mount(s.read, { id: 1 });
    s.reads[0].reject(new Error('one'));
    await settle();
    let thrown: unknown = null;
    const anew = readAnew(result.current.queries, ['subject', 1], { throwOnError: true }).catch((failure: unknown) => (thrown = failure));
    await settle();
    s.reads[1].reject(new Error('two'));
    await act(() => anew.then(() => undefined));
    expect(thrown).toEqual(new Error('two'));
    expect(result.current.error).toEqual(new Error('two'));
    await act(async () => void readFailedAgain(result.current.queries));
    s.reads[2].resolve('three');
    await settle();
    expect(wasReadAgain(result.current.queries, ['subject', 1])).toBe(true);
  });
});

describe('clientKey', () => {
  it('gives each client a number of its own, the same each time it is asked', () => {
    const a = {};
    const b = {};
    expect(clientKey(a)).toBe(clientKey(a));
    expect(clientKey(a)).not.toBe(clientKey(b));
  });
});
