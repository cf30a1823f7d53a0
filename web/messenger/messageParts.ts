import type { ChannelMessage } from '../api/types';

// The message list draws a message in parts (MessageList.tsx): its header
// line, then its body. A body of the scripts the page lays out quickly
// however long (laysOutQuickly: Latin, Cyrillic, Arabic, emoji, …) is one
// part: one text, as it was sent. Another long body is drawn in parts of
// some eight lines each (about PART_UNITS wide: a thousand Latin letters, or
// five hundred CJK characters), so that the list lays out the lines near the
// view and not the whole of a long text. (A text's layout costs the page in
// step with its length, and far more for some scripts: sixteen thousand
// characters of Japanese with no font on the machine for it take it two
// seconds, laid out at once.) A part ends where a grapheme of the whole body
// ends, whatever the input. It also ends its line: such a body shows a
// shorter line every eight lines or so (where a line of a long text wraps
// depends on all the text before it, which is what the parts keep from
// being laid out). A copy is made from the text itself (messageCopy.ts), so
// the parts do not show in what is copied.

/** A body wider than this (textWidthUnits), and not laid out quickly, is drawn in parts. */
export const LONG_BODY_UNITS = 1536;
/** About how wide a part of a long body runs. */
export const PART_UNITS = 1024;
/** The most characters a part holds, however narrow they run (marks take no width). */
export const PART_MAX_CHARS = 2 * PART_UNITS;
/** How many characters back a part may end to end at a space or a sentence mark. */
const SOFT_END_CHARS = 64;

/** One part of the list: a message's header line (`from` -1) or a stretch of its body. */
export interface MessagePart {
  message: number;
  from: number;
  to: number;
  /** The message's last part: the space under the message belongs to it. */
  last: boolean;
  /** How wide its text runs, in half-widths of a CJK character (textWidthUnits). */
  units: number;
}

/**
 * How wide a text runs, roughly, in units of a Latin letter: a CJK or Hangul
 * character, and an emoji, take two; a combining mark, a joiner or a
 * variation selector none. It estimates how many lines a part takes before
 * it is drawn.
 */
export function textWidthUnits(text: string, from = 0, to = text.length): number {
  let units = 0;
  for (let i = from; i < to; i += 1) units += charUnits(text.charCodeAt(i));
  return units;
}

function charUnits(c: number): number {
  if (c < 0x300) return 1;
  if (c <= 0x36f || (c >= 0xdc00 && c <= 0xdfff) || c === 0x200d || (c >= 0xfe00 && c <= 0xfe0f)) return 0;
  if (
    (c >= 0xd800 && c <= 0xdbff) ||
    (c >= 0x1100 && c <= 0x115f) ||
    (c >= 0x2e80 && c <= 0xa4cf) ||
    (c >= 0xac00 && c <= 0xd7a3) ||
    (c >= 0xf900 && c <= 0xfaff) ||
    (c >= 0xfe30 && c <= 0xfe4f) ||
    (c >= 0xff00 && c <= 0xff60) ||
    (c >= 0xffe0 && c <= 0xffe6)
  ) {
    return 2;
  }
  return 1;
}

// Where a line may end without cutting a word, in Latin, CJK and other texts.
const SOFT_ENDS = new Set([' ', '\n', '\t', '\u3000', '\u3001', '\u3002', '\uFF0C', '\uFF0E', '\u060C', '.', ',', ';']);

// Characters that may join the one before or after them into one grapheme
// by rules that look further than the two characters (or that differ
// between versions of the rules): marks and other extenders, the joiners,
// regional indicators (flags pair them from the start of their run),
// prefixed concatenation marks, spacing marks of the scripts that join
// letters, and the Thai and Lao vowels that follow their consonant. Where
// neither side is one of these, nor CR, LF or Hangul, a grapheme ends.
const JOINING =
  /[\p{M}\p{Grapheme_Extend}\p{Emoji_Modifier}\p{Regional_Indicator}\p{Cf}\u0600-\u0605\u06dd\u070f\u0890\u0891\u08e2\u0d4e\u0e33\u0eb3\u{110bd}\u{110cd}\u{111c2}\u{111c3}\u{1193f}\u{11941}\u{11a3a}\u{11a84}-\u{11a89}\u{11d46}\u{11f02}]/u;
// What never begins a grapheme, after anything but a control character.
const EXTENDS = /[\p{Grapheme_Extend}\p{Emoji_Modifier}\u200d]/u;
const PICTOGRAPH = /\p{Extended_Pictographic}/u;
// The scripts whose text the page lays out quickly, however long, with the
// fonts the program is set up with: Latin, Greek, Cyrillic, Armenian,
// Georgian, Hebrew and Arabic, their marks, punctuation and symbols, and
// emoji.
const QUICK_SCRIPTS =
  /[\p{Script=Latin}\p{Script=Greek}\p{Script=Cyrillic}\p{Script=Armenian}\p{Script=Georgian}\p{Script=Hebrew}\p{Script=Arabic}\p{Script=Inherited}\u02b9-\u02df\u0590-\u06ff\u2000-\u2bff\ufeff\u{1f000}-\u{1faff}\u{e0000}-\u{e007f}]/u;

const isRegional = (c: number) => c >= 0x1f1e6 && c <= 0x1f1ff;
const isControl = (c: number) => c < 0x20 || (c >= 0x7f && c < 0xa0) || c === 0x2028 || c === 0x2029;

// The Hangul kinds: leading, vowel and trailing jamo, syllables of two (LV) or three (LVT).
const enum Hangul { None, L, V, T, LV, LVT }
function hangul(c: number): Hangul {
  if (c < 0x1100) return Hangul.None;
  if (c <= 0x115f || (c >= 0xa960 && c <= 0xa97c)) return Hangul.L;
  if (c <= 0x11a7 || (c >= 0xd7b0 && c <= 0xd7c6)) return c >= 0x1160 ? Hangul.V : Hangul.None;
  if (c <= 0x11ff || (c >= 0xd7cb && c <= 0xd7fb)) return c >= 0x11a8 ? Hangul.T : Hangul.None;
  if (c >= 0xac00 && c <= 0xd7a3) return (c - 0xac00) % 28 === 0 ? Hangul.LV : Hangul.LVT;
  return Hangul.None;
}

function codePointBefore(text: string, at: number): number {
  const low = text.charCodeAt(at - 1);
  if (low >= 0xdc00 && low <= 0xdfff && at >= 2) {
    const high = text.charCodeAt(at - 2);
    if (high >= 0xd800 && high <= 0xdbff) return (high - 0xd800) * 0x400 + (low - 0xdc00) + 0x10000;
  }
  return low;
}

// What each character is (JOINING 1, EXTENDS 2, PICTOGRAPH 4), found once
// for each character met: the parts of a history's bodies look at many.
const JOINS = 1;
const EXTENDER = 2;
const PICTOGRAPHIC = 4;
const QUICK = 8;
const kinds = new Int8Array(0x10000).fill(-1);
const astralKinds = new Map<number, number>();
function kindOf(c: number): number {
  let kind = c < 0x10000 ? kinds[c] : (astralKinds.get(c) ?? -1);
  if (kind < 0) {
    const text = String.fromCodePoint(c);
    kind = (c >= 0x300 && JOINING.test(text) ? JOINS : 0) | (EXTENDS.test(text) ? EXTENDER : 0) | (PICTOGRAPH.test(text) ? PICTOGRAPHIC : 0)
      | (QUICK_SCRIPTS.test(text) ? QUICK : 0);
    if (c < 0x10000) kinds[c] = kind;
    else astralKinds.set(c, kind);
  }
  return kind;
}
const joining = (c: number) => (kindOf(c) & JOINS) !== 0;
const extending = (c: number) => (kindOf(c) & EXTENDER) !== 0;
const pictographic = (c: number) => (kindOf(c) & PICTOGRAPHIC) !== 0;

/**
 * Whether a grapheme ends at `at` of `text`, where one is known to begin at
 * `start` (at or before it): true or false where the characters about it
 * decide, null where only the whole run of rules can tell.
 */
function graphemeEnds(text: string, start: number, at: number): boolean | null {
  if (at <= start || at >= text.length) return true;
  const after = text.codePointAt(at) ?? 0;
  if (after >= 0xdc00 && after <= 0xdfff && text.charCodeAt(at - 1) >= 0xd800 && text.charCodeAt(at - 1) <= 0xdbff) return false;
  const before = codePointBefore(text, at);
  if (before === 13) return after !== 10;
  if (isControl(before) || isControl(after)) return true;
  if (after >= 0x300 && extending(after)) return false;
  if (isRegional(before) && isRegional(after)) {
    // Flags pair their letters from the start of the run (or from `start`).
    let letters = 0;
    for (let i = at; i - 2 >= start && isRegional(codePointBefore(text, i)); i -= 2) letters += 1;
    return letters % 2 === 0;
  }
  if (before === 0x200d && pictographic(after)) {
    // A pictograph, its extenders, a joiner: one grapheme with the next pictograph.
    let i = at - 1;
    while (i > start && extending(codePointBefore(text, i))) i -= codePointBefore(text, i) > 0xffff ? 2 : 1;
    return !(i > start && pictographic(codePointBefore(text, i)));
  }
  const h = hangul(before);
  const k = hangul(after);
  if (h !== Hangul.None && k !== Hangul.None) {
    if (h === Hangul.L) return k === Hangul.T;
    if (h === Hangul.LV || h === Hangul.V) return !(k === Hangul.V || k === Hangul.T);
    return k !== Hangul.T;
  }
  // A letter below the scripts that join consonants begins a grapheme after
  // anything but a prefixed mark (or a flag's letter, or the one joiner of
  // emoji, seen to above).
  if (after < 0x900 && !joining(after) && !PREPEND.has(before) && !isRegional(before)) return true;
  return joining(before) || joining(after) ? null : true;
}

const PREPEND = new Set([0x600, 0x601, 0x602, 0x603, 0x604, 0x605, 0x6dd, 0x70f, 0x890, 0x891, 0x8e2, 0xd4e,
  0x110bd, 0x110cd, 0x111c2, 0x111c3, 0x1193f, 0x11941, 0x11a3a, 0x11a84, 0x11a85, 0x11a86, 0x11a87, 0x11a88, 0x11a89, 0x11d46, 0x11f02]);

let graphemes: Intl.Segmenter | null = null;

/**
 * Where the part of `body` that begins at `at` (where a grapheme begins)
 * ends, for a part that would run to `hard`: at a soft end (SOFT_ENDS) in
 * the last SOFT_END_CHARS characters before it, else at the last grapheme
 * end up to it, and only when one grapheme runs past it (a letter with
 * thousands of marks, a long joined emoji) at that grapheme's end. The
 * graphemes are those of the whole body: they are segmented from a place
 * where one surely ends, so that a flag's letters pair as in the whole body.
 * Time in step with the characters looked at: the window, and only as far
 * back as a place where a grapheme surely ends, never before `at`.
 */
function partEnd(body: string, at: number, hard: number): number {
  const low = Math.max(at + 1, hard - SOFT_END_CHARS);
  // Back from `hard`, as long as the characters about each place decide
  // (the common case): the first soft end, else the last grapheme end.
  let last = -1;
  let i = hard;
  for (; i >= low; i -= 1) {
    const ends = graphemeEnds(body, at, i);
    if (ends === null) break;
    if (!ends) continue;
    if (SOFT_ENDS.has(body[i - 1])) return i;
    if (last < 0) last = i;
  }
  if (i < low && last > 0) return last;
  // Else the graphemes are segmented from the nearest place before the
  // window where one surely ends (never before `at`), up to the nearest
  // such place after it.
  let from = low;
  while (from > at && graphemeEnds(body, at, from) !== true) from -= 1;
  let to = hard + 1;
  while (to < body.length && graphemeEnds(body, at, to) !== true) to += 1;
  graphemes ??= new Intl.Segmenter(undefined, { granularity: 'grapheme' });
  let soft = -1;
  last = -1;
  for (const { index, segment } of graphemes.segment(body.slice(from, to))) {
    const end = from + index + segment.length;
    if (end > hard) return last > at ? (soft > 0 ? soft : last) : end;
    last = end;
    if (end >= low && SOFT_ENDS.has(body[end - 1])) soft = end;
  }
  return soft > 0 ? soft : last;
}

/** Where the parts of `body` end: one part for a body up to LONG_BODY_UNITS wide, more for a wider one. */
export function bodyPartEnds(body: string): number[] {
  const ends: number[] = [];
  let left = textWidthUnits(body);
  let at = 0;
  while (left > LONG_BODY_UNITS) {
    let hard = at;
    for (let units = 0; units < PART_UNITS && hard - at < PART_MAX_CHARS; hard += 1) units += charUnits(body.charCodeAt(hard));
    const end = partEnd(body, at, hard);
    if (end >= body.length) break;
    left -= textWidthUnits(body, at, end);
    ends.push(end);
    at = end;
  }
  ends.push(body.length);
  return ends;
}

/**
 * Whether the page lays `body` out quickly as one block, however long:
 * every character is of the scripts it lays out quickly (QUICK_SCRIPTS).
 * Such a body is drawn whole, as one text with no short line inside it.
 */
export function laysOutQuickly(body: string): boolean {
  for (let i = 0; i < body.length; i += 1) {
    let c = body.charCodeAt(i);
    if (c < 0x250) continue;
    if (c >= 0xd800 && c <= 0xdbff) {
      c = body.codePointAt(i) ?? c;
      if (c > 0xffff) i += 1;
    }
    const kind = c < 0x10000 ? kinds[c] : -1;
    if (((kind < 0 ? kindOf(c) : kind) & QUICK) === 0) return false;
  }
  return true;
}

type BodyPart = Omit<MessagePart, 'message'>;

// A message's body parts, made once for each message the list holds.
const bodyParts = new WeakMap<ChannelMessage, BodyPart[]>();

function partsOfBody(message: ChannelMessage): BodyPart[] {
  let parts = bodyParts.get(message);
  if (!parts) {
    parts = [];
    let from = 0;
    const ends = laysOutQuickly(message.body) ? [message.body.length] : bodyPartEnds(message.body);
    for (const [i, to] of ends.entries()) {
      parts.push({ from, to, last: i === ends.length - 1, units: textWidthUnits(message.body, from, to) });
      from = to;
    }
    bodyParts.set(message, parts);
  }
  return parts;
}

/** The parts of the list, message by message, oldest first. */
export function messageParts(messages: readonly ChannelMessage[]): MessagePart[] {
  const parts: MessagePart[] = [];
  messages.forEach((message, index) => {
    parts.push({ message: index, from: -1, to: 0, last: false, units: 0 });
    for (const part of partsOfBody(message)) parts.push({ message: index, ...part });
  });
  return parts;
}
