// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { message } from '../testing/fakeClient';
import { LONG_BODY_UNITS, PART_MAX_CHARS, PART_UNITS, bodyPartEnds, messageParts, textWidthUnits } from './messageParts';

const fill = (unit: string, length: number) => unit.repeat(Math.ceil(length / unit.length)).slice(0, length);
const pieces = (body: string) => {
  let from = 0;
  return bodyPartEnds(body).map((to) => body.slice(from, (from = to)));
};
const graphemes = (text: string) => [...new Intl.Segmenter(undefined, { granularity: 'grapheme' }).segment(text)].map((s) => s.segment);

describe('the parts of a body', () => {
  it.each([
    ['empty', ''],
    ['short', 'hello'],
    ['at the bound', 'x'.repeat(LONG_BODY_UNITS)],
    ['of CJK at the bound', '漢'.repeat(LONG_BODY_UNITS / 2)],
  ])('a body of one part: %s', (_, body) => {
    expect(bodyPartEnds(body)).toEqual([body.length]);
  });

  it.each<[string, string, RegExp | null]>([
    ['Latin words end at a space', 'lorem ipsum dolor sit amet ', / $/],
    ['CJK ends at a sentence mark', '漢字と仮名の交じった文、中文的句子和标点。', /[、。]$/],
    ['a text without a place to end is cut where it is long enough', 'x', null],
    ['emoji stay whole', '😀🎉🚀✨👩‍👩‍👧‍👦🇺🇦', null],
    ['letters keep their marks', 'Z\u0351\u0357\u0300a\u0301\u0302l\u0303g\u0308o\u030a', null],
  ])('%s; the parts make the body again, each of about the same width', (_, unit, end) => {
    const body = fill(unit, 16_384);
    const parts = pieces(body);
    const whole = new Set(graphemes(body));
    expect(parts.join('')).toBe(body);
    expect(parts.length).toBeGreaterThanOrEqual(8);
    for (const part of parts.slice(0, -1)) {
      // About PART_UNITS wide, or PART_MAX_CHARS long.
      expect(Math.max(textWidthUnits(part), part.length / 2)).toBeGreaterThan(PART_UNITS - 160);
      expect(textWidthUnits(part)).toBeLessThanOrEqual(PART_UNITS + 64);
      expect(part.length).toBeLessThanOrEqual(PART_MAX_CHARS + 32);
      if (end) expect(part).toMatch(end);
      // No character, emoji or letter with its marks is split between two parts.
      expect(whole.has(graphemes(part.slice(-40)).at(-1) ?? '')).toBe(true);
    }
    expect(textWidthUnits(parts.at(-1) ?? '')).toBeLessThanOrEqual(LONG_BODY_UNITS);
    expect(graphemes(parts.join('|')).filter((g) => g.includes('|') && g !== '|')).toEqual([]);
  });

  it.each([
    ['abc', 3],
    ['漢字', 4],
    ['한국', 4],
    ['😀', 2],
    ['a\u0301', 1],
    ['مرحبا', 5],
  ])('%s runs %i units wide', (text, units) => {
    expect(textWidthUnits(text as string)).toBe(units);
  });

  it('the list holds a header and the body parts of each message, the last one marked', () => {
    const parts = messageParts([message(1, 1, 'short'), message(2, 1, 'y'.repeat(LONG_BODY_UNITS + 1))]);
    expect(parts.map(({ message: m, from, last }) => [m, from, last])).toEqual([
      [0, -1, false],
      [0, 0, true],
      [1, -1, false],
      [1, 0, false],
      [1, PART_UNITS, true],
    ]);
    expect(parts.at(-1)?.to).toBe(LONG_BODY_UNITS + 1);
  });
});
