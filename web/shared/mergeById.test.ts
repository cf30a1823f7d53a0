// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { unlisted, withUnlisted } from './mergeById';

const rec = (id: number, body = `${id}`) => ({ id, body });
const records = (...ids: number[]) => ids.map((id) => rec(id));

describe('withUnlisted', () => {
  // [case, list, records, the merged list]
  it.each([
    ['new records follow the list in their order', records(1, 2), records(4, 3), records(1, 2, 4, 3)],
    ['listed records are left out, wherever they stand', records(1, 2, 3), records(2, 5, 1, 6), records(1, 2, 3, 5, 6)],
    ['a record given twice is added once', records(1), records(2, 2, 3, 2), records(1, 2, 3)],
    ['an empty list takes the records, each id once', [], records(3, 1, 3), records(3, 1)],
    ['a listed record keeps the list\'s version', [rec(1, 'shown'), rec(2)], [rec(1, 'again'), rec(3)], [rec(1, 'shown'), rec(2), rec(3)]],
  ])('%s', (_name, list, more, merged) => {
    expect(withUnlisted(list, more)).toEqual(merged);
  });

  it('keeps the list itself when nothing is new, and never changes it in place', () => {
    const list = records(1, 2);
    expect(withUnlisted(list, [])).toBe(list);
    expect(withUnlisted(list, records(2, 1, 2))).toBe(list);
    withUnlisted(list, records(3));
    expect(list).toEqual(records(1, 2));
  });

  it('sees a new list\'s ids, not an earlier list\'s', () => {
    const first = records(1);
    expect(unlisted(first, records(1, 2))).toEqual(records(2));
    const second = withUnlisted(first, records(2));
    expect(unlisted(second, records(1, 2, 3))).toEqual(records(3));
    expect(unlisted(first, records(1, 2, 3))).toEqual(records(2, 3));
  });
});
