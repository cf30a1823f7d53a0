import { StrictMode, createElement, type ReactNode } from 'react';
import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FailedReadsAgain, useRequest, type RequestOptions } from './useRequest';

// A server whose reads answer when the test says: each call is one pending
// read, named by its order of issue (0, 1, …).
function server<T>() {
  const reads: { key: unknown; resolve: (value: T) => void; reject: (failure: unknown) => void }[] = [];
  const read = (key: unknown) =>
    new Promise<T>((resolve, reject) => {
      reads.push({ key, resolve, reject });
    });
  return { reads, read };
}

interface Props<T = unknown> {
  id: number;
  active?: boolean;
  options?: RequestOptions<T>;
}

function mount<T>(read: (key: unknown) => Promise<T>, initial: Props<T>, wrapper?: (p: { children: ReactNode }) => ReactNode) {
  return renderHook(
    ({ id, active = true, options }: Props<T>) => useRequest<T>(active ? () => read(id) : null, [id], options),
    { initialProps: initial, wrapper },
  );
}

const settle = () => act(async () => {});

describe('useRequest', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('loads at once: loading, then the answer', async () => {
    const s = server<string>();
    const { result } = mount(s.read, { id: 1 });
    expect(result.current).toMatchObject({ data: undefined, error: undefined, loading: true });
    expect(s.reads.map((r) => r.key)).toEqual([1]);
    s.reads[0].resolve('one');
    await settle();
    expect(result.current).toMatchObject({ data: 'one', error: undefined, loading: false });
  });

  // Reads 0 and 1 of one key (the load, then a reload), answered in the order
  // given: "n" answers read n with "an", "!n" fails it.
  it.each<[string, string[], unknown, boolean]>([
    ['in order of issue', ['0', '1'], 'a1', false],
    ['the newer first: the older is dropped', ['1', '0'], 'a1', false],
    ['the older while the newer is pending is shown', ['0'], 'a0', false],
    ['a failure after the newer answer is dropped', ['1', '!0'], 'a1', false],
    ['a newer failure keeps the older answer and shows the failure', ['0', '!1'], 'a0', true],
    ['a success after an older failure clears it', ['!0', '1'], 'a1', false],
  ])('answers %s', async (_name, order, data, failed) => {
    const s = server<string>();
    const { result } = mount(s.read, { id: 1 });
    act(() => result.current.reload());
    expect(s.reads).toHaveLength(2);
    for (const step of order) {
      const n = Number(step.replace('!', ''));
      if (step.startsWith('!')) s.reads[n].reject(new Error(`e${n}`));
      else s.reads[n].resolve(`a${n}`);
      await settle();
    }
    expect(result.current.data).toBe(data);
    expect(result.current.error instanceof Error).toBe(failed);
    expect(result.current.loading).toBe(false);
  });

  it('a rejection without a value is a failure without a message', async () => {
    const s = server<string>();
    const { result } = mount(s.read, { id: 1 });
    s.reads[0].reject(undefined);
    await settle();
    expect(result.current.error).toEqual(new Error(''));
    expect(result.current.loading).toBe(false);
  });

  it('a reload shows loading and clears the failure until it answers; the answer stays meanwhile', async () => {
    const s = server<string>();
    const { result } = mount(s.read, { id: 1 });
    s.reads[0].resolve('first');
    await settle();
    act(() => result.current.reload());
    expect(result.current).toMatchObject({ data: 'first', loading: true });
    s.reads[1].reject(new Error('down'));
    await settle();
    expect(result.current).toMatchObject({ data: 'first', loading: false, error: new Error('down') });
    act(() => result.current.reload());
    expect(result.current).toMatchObject({ data: 'first', loading: true, error: undefined });
  });

  it('a new key drops every answer of the old one and keeps the shown answer until its own comes', async () => {
    const s = server<string>();
    const { result, rerender } = mount(s.read, { id: 1 });
    s.reads[0].resolve('one');
    await settle();
    act(() => result.current.reload());
    rerender({ id: 2 });
    expect(result.current).toMatchObject({ data: 'one', error: undefined, loading: true });
    expect(s.reads.map((r) => r.key)).toEqual([1, 1, 2]);
    s.reads[1].resolve('late one');
    await settle();
    expect(result.current).toMatchObject({ data: 'one', loading: true });
    s.reads[2].resolve('two');
    await settle();
    expect(result.current).toMatchObject({ data: 'two', loading: false });
    // The same values in a new array are the same key: nothing is read again.
    rerender({ id: 2 });
    expect(s.reads).toHaveLength(3);
  });

  it('reads nothing while idle, and loads when it stops being idle', async () => {
    const s = server<string>();
    const { result, rerender } = mount(s.read, { id: 1, active: false });
    expect(result.current).toMatchObject({ data: undefined, loading: false });
    act(() => result.current.reload());
    await act(() => result.current.refresh());
    expect(s.reads).toHaveLength(0);
    rerender({ id: 1, active: true });
    expect(result.current.loading).toBe(true);
    s.reads[0].resolve('one');
    await settle();
    rerender({ id: 1, active: false });
    rerender({ id: 1, active: true });
    // Opened again: the last answer stays while the new load runs.
    expect(result.current).toMatchObject({ data: 'one', loading: true });
    expect(s.reads).toHaveLength(2);
  });

  it('polls quietly every everyMs while active, a slow answer still lands, and the period starts again for a new key', async () => {
    const s = server<string>();
    const { result, rerender } = mount(s.read, { id: 1, options: { everyMs: 1000 } });
    s.reads[0].resolve('a0');
    await settle();
    act(() => vi.advanceTimersByTime(1000));
    expect(s.reads).toHaveLength(2);
    expect(result.current.loading).toBe(false);
    act(() => vi.advanceTimersByTime(1000));
    s.reads[1].resolve('a1');
    await settle();
    expect(result.current.data).toBe('a1');
    s.reads[2].reject(new Error('down'));
    await settle();
    expect(result.current).toMatchObject({ data: 'a1', error: new Error('down') });

    act(() => vi.advanceTimersByTime(500));
    rerender({ id: 2, options: { everyMs: 1000 } });
    expect(s.reads).toHaveLength(4);
    act(() => vi.advanceTimersByTime(999));
    expect(s.reads).toHaveLength(4);
    act(() => vi.advanceTimersByTime(1));
    expect(s.reads.map((r) => r.key)).toEqual([1, 1, 1, 2, 2]);
    rerender({ id: 2, active: false, options: { everyMs: 1000 } });
    act(() => vi.advanceTimersByTime(5000));
    expect(s.reads).toHaveLength(5);
  });

  it('refresh asLoad shows loading like a load and rejects with its failure', async () => {
    const s = server<string>();
    const { result } = mount(s.read, { id: 1 });
    s.reads[0].resolve('a0');
    await settle();
    let load!: Promise<void>;
    act(() => {
      load = result.current.refresh({ asLoad: true });
    });
    expect(result.current).toMatchObject({ data: 'a0', loading: true });
    s.reads[1].reject(new Error('down'));
    await expect(load).rejects.toThrow('down');
    await settle();
    expect(result.current).toMatchObject({ data: 'a0', loading: false, error: new Error('down') });
  });

  it('refresh reads quietly and settles with the read, applied or not', async () => {
    const s = server<string>();
    const { result } = mount(s.read, { id: 1 });
    s.reads[0].resolve('a0');
    await settle();
    let older!: Promise<void>;
    act(() => {
      older = result.current.refresh();
      result.current.reload();
    });
    expect(result.current.loading).toBe(true);
    s.reads[2].resolve('a2');
    await settle();
    s.reads[1].reject(new Error('late'));
    await expect(older).rejects.toThrow('late');
    expect(result.current).toMatchObject({ data: 'a2', error: undefined });
  });

  it('refresh keepOnFailure: its failure keeps the shown failure, and an older read still answers', async () => {
    const s = server<string>();
    const { result } = mount(s.read, { id: 1 });
    s.reads[0].reject(new Error('first'));
    await settle();
    let kept!: Promise<void>;
    act(() => {
      result.current.refresh().catch(() => undefined);
      kept = result.current.refresh({ keepOnFailure: true });
    });
    s.reads[2].reject(new Error('kept'));
    await expect(kept).rejects.toThrow('kept');
    expect(result.current.error).toEqual(new Error('first'));
    s.reads[1].resolve('a1');
    await settle();
    expect(result.current).toMatchObject({ data: 'a1', error: undefined, loading: false });
  });

  it('set changes the shown answer until the next applied answer', async () => {
    const s = server<number[]>();
    const { result } = mount(s.read, { id: 1 });
    s.reads[0].resolve([1, 2]);
    await settle();
    act(() => result.current.set((list) => list?.filter((n) => n !== 1)));
    expect(result.current.data).toEqual([2]);
    act(() => result.current.reload());
    s.reads[1].resolve([3]);
    await settle();
    expect(result.current.data).toEqual([3]);
  });

  it('manual: reads only when asked, each new key drops the answers of the old one', async () => {
    const s = server<string>();
    const { result, rerender } = mount(s.read, { id: 1, options: { manual: true, everyMs: 1000 } });
    act(() => vi.advanceTimersByTime(5000));
    expect(s.reads).toHaveLength(0);
    expect(result.current.loading).toBe(false);
    let first!: Promise<void>;
    act(() => {
      first = result.current.refresh();
    });
    rerender({ id: 2, options: { manual: true, everyMs: 1000 } });
    expect(s.reads).toHaveLength(1);
    s.reads[0].resolve('for 1');
    await first;
    await settle();
    expect(result.current.data).toBeUndefined();
    await act(() => Promise.all([result.current.refresh(), Promise.resolve(s.reads[1]?.resolve('for 2'))]));
    expect(result.current.data).toBe('for 2');
  });

  it('pollOnly: loads only when asked but polls by itself; periodRestart starts the period again without a read', async () => {
    const s = server<string>();
    const options = (restart: string): RequestOptions<string> => ({ pollOnly: true, everyMs: 1000, periodRestart: restart });
    const { result, rerender } = mount(s.read, { id: 1, options: options('a') });
    expect(result.current.loading).toBe(false);
    expect(s.reads).toHaveLength(0);
    act(() => vi.advanceTimersByTime(1000));
    expect(s.reads).toHaveLength(1);
    expect(result.current.loading).toBe(false);

    act(() => vi.advanceTimersByTime(600));
    rerender({ id: 1, options: options('b') });
    act(() => vi.advanceTimersByTime(999));
    expect(s.reads).toHaveLength(1);
    act(() => vi.advanceTimersByTime(1));
    expect(s.reads).toHaveLength(2);

    // A new key loads nothing either; its period starts from the change.
    act(() => vi.advanceTimersByTime(500));
    rerender({ id: 2, options: options('b') });
    expect(s.reads).toHaveLength(2);
    act(() => vi.advanceTimersByTime(1000));
    expect(s.reads.map((r) => r.key)).toEqual([1, 1, 2]);
    act(() => result.current.reload());
    expect(result.current.loading).toBe(true);
  });

  it('same: an answer like the shown one keeps the shown one', async () => {
    const s = server<{ ids: number[] }>();
    const sameIds = (a: { ids: number[] }, b: { ids: number[] }) => a.ids.join() === b.ids.join();
    const { result } = mount(s.read, { id: 1, options: { same: sameIds } });
    const first = { ids: [1, 2] };
    s.reads[0].resolve(first);
    await settle();
    act(() => result.current.reload());
    s.reads[1].resolve({ ids: [1, 2] });
    await settle();
    expect(result.current.data).toBe(first);
    act(() => result.current.reload());
    s.reads[2].resolve({ ids: [2] });
    await settle();
    expect(result.current.data).toEqual({ ids: [2] });
  });

  it('onAnswer and onFailure run for applied answers only, and the latest ones run', async () => {
    const s = server<string>();
    const seen: string[] = [];
    const options = (tag: string): RequestOptions<string> => ({
      onAnswer: (data) => seen.push(`${tag} answer ${data}`),
      onFailure: (failure) => seen.push(`${tag} failure ${(failure as Error).message}`),
    });
    const { result, rerender } = mount(s.read, { id: 1, options: options('first') });
    act(() => result.current.reload());
    act(() => result.current.reload());
    rerender({ id: 1, options: options('second') });
    s.reads[1].reject(new Error('e1'));
    await settle();
    s.reads[2].resolve('a2');
    await settle();
    s.reads[0].resolve('a0');
    await settle();
    expect(seen).toEqual(['second failure e1', 'second answer a2']);
  });

  it('setError shows a failure of the view until the next load or answer', async () => {
    const s = server<string>();
    const { result } = mount(s.read, { id: 1, options: { everyMs: 1000 } });
    s.reads[0].resolve('a0');
    await settle();
    act(() => result.current.setError('write failed'));
    expect(result.current).toMatchObject({ data: 'a0', error: 'write failed' });
    act(() => vi.advanceTimersByTime(1000));
    s.reads[1].resolve('a1');
    await settle();
    expect(result.current.error).toBeUndefined();
    act(() => result.current.setError('again'));
    act(() => result.current.reload());
    expect(result.current.error).toBeUndefined();
  });

  it('after unmount: answers are dropped, the poll stops, refresh reads nothing', async () => {
    const s = server<string>();
    const { result, unmount } = mount(s.read, { id: 1, options: { everyMs: 1000 } });
    const last = result.current;
    unmount();
    s.reads[0].resolve('late');
    await settle();
    act(() => vi.advanceTimersByTime(5000));
    await act(() => last.refresh());
    act(() => last.set('x'));
    act(() => last.setError('x'));
    act(() => last.reload());
    expect(s.reads).toHaveLength(1);
    expect(last.data).toBeUndefined();
  });

  it('under strict mode, the answer of the second mount is shown', async () => {
    const s = server<string>();
    const wrapper = ({ children }: { children: ReactNode }) => createElement(StrictMode, null, children);
    const { result } = mount(s.read, { id: 1 }, wrapper);
    s.reads.forEach((r, i) => r.resolve(`a${i}`));
    await settle();
    expect(result.current).toMatchObject({ data: `a${s.reads.length - 1}`, loading: false });
  });
  describe('when the number of FailedReadsAgain moves on', () => {
    // The hook under a provider whose number the test moves on.
    function mountUnder<T>(read: (key: unknown) => Promise<T>, props: Props<T>) {
      const again = { value: 0 };
      const wrapper = ({ children }: { children: ReactNode }) => createElement(FailedReadsAgain.Provider, { value: again.value }, children);
      const view = mount(read, props, wrapper);
      const moveOn = async () => {
        again.value += 1;
        view.rerender(props);
        await settle();
      };
      return { ...view, moveOn };
    }

    it('a read whose last answer failed reads again, quietly, and shows its answer', async () => {
      const s = server<string>();
      const { result, moveOn } = mountUnder(s.read, { id: 1 });
      s.reads[0].reject(new Error('Failed to fetch'));
      await settle();
      await moveOn();
      expect(s.reads).toHaveLength(2);
      expect(result.current).toMatchObject({ loading: false, error: new Error('Failed to fetch') });
      s.reads[1].resolve('back');
      await settle();
      expect(result.current).toMatchObject({ data: 'back', error: undefined });
      // Its last answer is a success now: nothing more is read.
      await moveOn();
      expect(s.reads).toHaveLength(2);
    });

    it.each<[string, Props<string>, (reads: ReturnType<typeof server<string>>['reads']) => void]>([
      ['a read that succeeded', { id: 1 }, (reads) => reads[0].resolve('one')],
      ['a read still under way', { id: 1 }, () => undefined],
      ['a failure shown by the view itself', { id: 1 }, () => undefined],
      ['an idle read', { id: 1, active: false }, () => undefined],
    ])('%s does not read again', async (name, props, answer) => {
      const s = server<string>();
      const { result, moveOn } = mountUnder(s.read, props);
      answer(s.reads);
      await settle();
      if (name.startsWith('a failure shown')) act(() => result.current.setError(new Error('write failed')));
      const before = s.reads.length;
      await moveOn();
      expect(s.reads).toHaveLength(before);
    });

    it.each<[string, RequestOptions<string>]>([
      ['manual', { manual: true }],
      ['pollOnly', { pollOnly: true, everyMs: 60_000 }],
    ])('a %s read whose last answer failed is left to whoever asks it', async (_name, options) => {
      const s = server<string>();
      const { result, moveOn } = mountUnder(s.read, { id: 1, options });
      act(() => void result.current.refresh().catch(() => undefined));
      expect(s.reads).toHaveLength(1);
      s.reads[0].reject(new Error('down'));
      await settle();
      await moveOn();
      expect(s.reads).toHaveLength(1);
    });
  });
});
