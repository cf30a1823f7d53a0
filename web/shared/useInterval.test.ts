import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useInterval, type IntervalOptions } from './useInterval';

interface Props {
  tick: () => void;
  periodMs: number | null;
  options?: IntervalOptions;
}

const mount = (initial: Props) =>
  renderHook(({ tick, periodMs, options }: Props) => useInterval(tick, periodMs, options), { initialProps: initial });
const pass = (ms: number) => act(() => vi.advanceTimersByTime(ms));

describe('useInterval', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('ticks at its period while it has one: a new period starts from the change, none stops it, and so does unmounting', () => {
    const tick = vi.fn();
    const { rerender, unmount } = mount({ tick, periodMs: null });
    pass(10_000);
    expect(tick).not.toHaveBeenCalled();

    rerender({ tick, periodMs: 1000 });
    pass(999);
    expect(tick).not.toHaveBeenCalled();
    pass(1);
    expect(tick).toHaveBeenCalledTimes(1);

    pass(500);
    rerender({ tick, periodMs: 2000 });
    pass(1999);
    expect(tick).toHaveBeenCalledTimes(1);
    pass(1);
    expect(tick).toHaveBeenCalledTimes(2);

    rerender({ tick, periodMs: null });
    pass(10_000);
    expect(tick).toHaveBeenCalledTimes(2);
    rerender({ tick, periodMs: 1000 });
    unmount();
    pass(10_000);
    expect(tick).toHaveBeenCalledTimes(2);
  });

  it('calls the latest tick without starting the period again', () => {
    const first = vi.fn();
    const second = vi.fn();
    const { rerender } = mount({ tick: first, periodMs: 1000 });
    pass(600);
    rerender({ tick: second, periodMs: 1000 });
    pass(400);
    expect(first).not.toHaveBeenCalled();
    expect(second).toHaveBeenCalledTimes(1);
  });

  it('atStart ticks at once each time the period starts; new values of restartOn start it again, the same values do not', () => {
    const tick = vi.fn();
    const options = (key: number): IntervalOptions => ({ atStart: true, restartOn: [key, 'x'] });
    const { rerender } = mount({ tick, periodMs: 1000, options: options(1) });
    expect(tick).toHaveBeenCalledTimes(1);
    pass(600);
    // The same values in a new array: the period goes on.
    rerender({ tick, periodMs: 1000, options: options(1) });
    pass(400);
    expect(tick).toHaveBeenCalledTimes(2);

    pass(600);
    rerender({ tick, periodMs: 1000, options: options(2) });
    expect(tick).toHaveBeenCalledTimes(3);
    pass(999);
    expect(tick).toHaveBeenCalledTimes(3);
    pass(1);
    expect(tick).toHaveBeenCalledTimes(4);
  });
});
