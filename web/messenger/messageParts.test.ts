// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { message } from '../testing/fakeClient';
import { LONG_BODY_UNITS, PART_MAX_CHARS, PART_UNITS, bodyPartEnds, laysOutQuickly, messageParts, textWidthUnits } from './messageParts';

const fill = (unit: string, length: number) => unit.repeat(Math.ceil(length / unit.length)).slice(0, length);
const pieces = (body: string) => {
  let from = 0;
  return bodyPartEnds(body).map((to) => body.slice(from, (from = to)));
};
const graphemeSegmenter = new Intl.Segmenter(undefined, { granularity: 'grapheme' });
const graphemes = (text: string) => [...graphemeSegmenter.segment(text)].map((s) => s.segment);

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

  // Each body is checked against the graphemes of the whole body, as the
  // page draws it: no part ends inside one, and the parts make the body
  // again. (Bodies of a few parts: the whole body's graphemes take the test
  // a while to find.)
  const whole = (body: string) => new Set([...graphemeSegmenter.segment(body)].map((s) => s.index));
  const assertWhole = (body: string) => {
    const ends = bodyPartEnds(body);
    const starts = whole(body);
    expect(pieces(body).join('')).toBe(body);
    expect(ends.filter((end) => end < body.length && !starts.has(end))).toEqual([]);
    return ends;
  };
  const marks = (n: number) => '\u0301\u0308\u0323'.repeat(n).slice(0, n);
  it.each<[string, string, number]>([
    // Regional indicators pair from the start of their run: a part that
    // begins its pairing elsewhere shows other countries' flags.
    ['flags after "ab"', `ab${'🇫🇷'.repeat(1500)}`, 3],
    ['flags after "a"', `a${'🇩🇪🇫🇷'.repeat(750)} and more`, 3],
    ['a space followed by a combining mark', fill(`ab ${marks(1)}`, 6_000), 3],
    ['Latin words with a mark after each space', fill(`lorem ${marks(2)}ipsum `, 6_000), 3],
    ['a letter with 3,000 marks', `${'x'.repeat(1000)}a${marks(3000)}${'y'.repeat(3000)}`, 2],
    ['a letter with 100,000 marks', `${'x'.repeat(1000)}a${marks(100_000)}${'y'.repeat(3000)}`, 2],
    ['a long joined emoji', `${'x'.repeat(500)}👩${'\u200d👩'.repeat(3000)}${' y'.repeat(1500)}`, 2],
    ['family emoji and skin tones', fill('👩‍👩‍👧‍👦👍🏽🧑🏿‍🚀🏴󠁧󠁢󠁥󠁮󠁧󠁿1️⃣', 6_000), 3],
    ['CJK', fill('漢字と仮名の交じった文、中文的句子和标点。', 6_000), 3],
    ['CJK without a mark to end at', fill('漢字仮名中文句子', 6_000), 3],
    ['Hangul jamo', fill('\u1100\u1161\u11a8\u1102\u1165', 6_000), 3],
    ['RTL with marks', fill('مَرْحَبًا بِالْعَالَم، שָׁלוֹם עוֹלָם. ', 6_000), 3],
    ['Devanagari conjuncts', fill('क्षत्रिय ज्ञान ', 6_000), 3],
    ['Thai', fill('ภาษาไทยน้ำ', 6_000), 3],
    ['CR LF lines', fill('line\r\n', 6_000), 3],
    ['a prefixed number mark', fill('\u0600١٢٣', 6_000), 3],
  ])('%s: no part ends inside a grapheme', (_, body, atLeast) => {
    const ends = assertWhole(body);
    expect(ends.length).toBeGreaterThanOrEqual(atLeast);
    const longest = Math.max(...[...graphemeSegmenter.segment(body)].map((s) => s.segment.length));
    for (const part of pieces(body).slice(0, -1)) expect(part.length).toBeLessThanOrEqual(PART_MAX_CHARS + longest);
  });

  it('no part ends inside a grapheme, for bodies made at random of pieces that join', () => {
    const kinds = ['a', ' ', '漢', '\u0301', '\u200d', '👩', '🇫', '🇷', '\r', '\n', '\u1100', '\u1161', '\u11a8', '\u0600',
      'क', '\u094d', '\u0e33', '\ufe0f', '🏽', '\u{e0067}', '。', 'ا', '한', '국'];
    let seed = 34;
    const random = () => ((seed = (seed * 1_103_515_245 + 12_345) % 2 ** 31) / 2 ** 31);
    for (let n = 0; n < 25; n += 1) {
      let body = '';
      const length = 2000 + Math.floor(random() * 5000);
      // Runs of one piece (long flags, marks, joiners) as well as mixtures.
      while (body.length < length) body += kinds[Math.floor(random() * kinds.length)].repeat(1 + Math.floor(random() ** 4 * 400));
      assertWhole(body);
    }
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
    const parts = messageParts([message(1, 1, 'short'), message(2, 1, '漢'.repeat(LONG_BODY_UNITS / 2 + 1))]);
    expect(parts.map(({ message: m, from, last }) => [m, from, last])).toEqual([
      [0, -1, false],
      [0, 0, true],
      [1, -1, false],
      [1, 0, false],
      [1, PART_UNITS / 2, true],
    ]);
    expect(parts.at(-1)?.to).toBe(LONG_BODY_UNITS / 2 + 1);
  });

  // The page lays these out quickly, however long: such a body is drawn
  // whole, one text with no short line where a part would end.
  it.each<[string, string, boolean]>([
    ['Latin', 'lorem ipsum dolor sit amet, ', true],
    ['Cyrillic', 'Привет, мир! ', true],
    ['Arabic and Hebrew', 'مرحبا بالعالم، שלום עולם. ', true],
    ['Georgian', 'ქართული ენა ', true],
    ['emoji, flags and joined emoji', '😀🎉 🇫🇷 👩‍👩‍👧‍👦 ', true],
    ['letters with marks', 'Z\u0351\u0357\u0300a\u0301 ', true],
    ['CJK', '漢字と仮名の交じった文、', false],
    ['Hangul', '한국어 ', false],
    ['Thai', 'ภาษาไทย ', false],
    ['Latin with one CJK character', `${'lorem ipsum '.repeat(200)}漢`, false],
  ])('a long body of %s is drawn whole: %s', (_, unit, whole) => {
    const body = `${unit.repeat(Math.ceil(16_384 / unit.length))}`;
    expect(laysOutQuickly(body)).toBe(whole);
    const parts = messageParts([message(1, 1, body)]).slice(1);
    expect(parts.length === 1).toBe(whole);
    expect(parts.map((p) => body.slice(p.from, p.to)).join('')).toBe(body);
  });
});
