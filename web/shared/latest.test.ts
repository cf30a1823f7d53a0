import { StrictMode, createElement, type ReactNode } from 'react';
import { renderHook } from '@testing-library/react';
import { createLatest, useLatest, type Latest, type LatestToken } from './latest';

// A script of steps on one gate: "issue a" names the next request a, "answer a"
// applies its answer and records it when it was handled.
type Step = `issue ${string}` | `answer ${string}` | 'reset' | 'end';

function play(steps: Step[], gate: Latest = createLatest()): string[] {
  const tokens = new Map<string, LatestToken>();
  const handled: string[] = [];
  for (const step of steps) {
    const [verb, name] = step.split(' ');
    if (verb === 'issue') tokens.set(name, gate.issue());
    else if (verb === 'answer') tokens.get(name)!.apply(() => handled.push(name));
    else if (verb === 'reset') gate.reset();
    else gate.end();
  }
  return handled;
}

describe('createLatest', () => {
  it.each<[string, Step[], string[]]>([
    ['answers in order of issue', ['issue a', 'issue b', 'answer a', 'answer b'], ['a', 'b']],
    ['an older answer while the newer is still pending', ['issue a', 'issue b', 'answer a'], ['a']],
    ['an older answer after the newer was applied', ['issue a', 'issue b', 'answer b', 'answer a'], ['b']],
    [
      'a server slower than its poll: each answer lands before the next one',
      ['issue a', 'issue b', 'answer a', 'issue c', 'answer b', 'issue d', 'answer c'],
      ['a', 'b', 'c'],
    ],
    ['the same request handled twice (answer, then loading off)', ['issue a', 'answer a', 'answer a'], ['a', 'a']],
    ['a middle answer overtaken by the newest', ['issue a', 'issue b', 'issue c', 'answer c', 'answer b', 'answer a'], ['c']],
    ['an answer after the subject changed', ['issue a', 'reset', 'answer a'], []],
    ['a request of the new subject after a reset', ['issue a', 'reset', 'issue b', 'answer a', 'answer b'], ['b']],
    [
      'an old subject applied before the reset does not hold back the new one',
      ['issue a', 'issue b', 'answer b', 'reset', 'issue c', 'answer c'],
      ['b', 'c'],
    ],
    ['an answer after the view ended', ['issue a', 'end', 'answer a'], []],
    ['a request issued after the view ended', ['end', 'issue a', 'answer a'], []],
    ['a reset revives an ended gate', ['issue a', 'end', 'reset', 'issue b', 'answer a', 'answer b'], ['b']],
  ])('%s', (_name, steps, handled) => {
    expect(play(steps)).toEqual(handled);
  });

  it('tells whether a token is still live, and apply says whether it ran', () => {
    const gate = createLatest();
    const a = gate.issue();
    const b = gate.issue();
    expect([a.seq, b.seq]).toEqual([1, 2]);
    expect(a.live && b.live).toBe(true);
    expect(b.apply(() => undefined)).toBe(true);
    expect(a.live).toBe(false);
    expect(a.apply(() => undefined)).toBe(false);
    gate.end();
    expect(gate.ended).toBe(true);
    expect(b.live).toBe(false);
  });
});

describe('useLatest', () => {
  it('keeps one gate, resets it when the subject changes and ends it on unmount', () => {
    const { result, rerender, unmount } = renderHook(({ id, api }) => useLatest(api, id), {
      initialProps: { id: 1, api: 'client' },
    });
    const gate = result.current;
    const first = gate.issue();

    rerender({ id: 1, api: 'client' });
    expect(result.current).toBe(gate);
    expect(first.live).toBe(true);

    rerender({ id: 2, api: 'client' });
    expect(first.live).toBe(false);
    const second = gate.issue();

    rerender({ id: 2, api: 'other client' });
    expect(second.live).toBe(false);
    const third = gate.issue();
    expect(third.live).toBe(true);

    unmount();
    expect(third.live).toBe(false);
    expect(gate.issue().live).toBe(false);
  });

  it('stays usable after the double mount of strict mode', () => {
    const wrapper = ({ children }: { children: ReactNode }) => createElement(StrictMode, null, children);
    const { result } = renderHook(() => useLatest('subject'), { wrapper });
    expect(result.current.ended).toBe(false);
    expect(result.current.issue().live).toBe(true);
  });
});
