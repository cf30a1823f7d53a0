import { act, renderHook } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { useSteppedReducer } from './useSteppedReducer';

describe('useSteppedReducer', () => {
  it('now holds every event dispatched before the render, the render follows, and the reducer runs once an event', () => {
    const reducer = vi.fn((count: number, by: number) => count + by);
    const { result } = renderHook(() => useSteppedReducer(reducer, () => 1));
    const seen: number[] = [];
    act(() => {
      const [, dispatch, now] = result.current;
      dispatch(2);
      seen.push(now.current);
      dispatch(3);
      seen.push(now.current);
    });
    expect(seen).toEqual([3, 6]);
    expect(result.current[0]).toBe(6);
    expect(reducer).toHaveBeenCalledTimes(2);
  });
});
