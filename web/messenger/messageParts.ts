import type { ChannelMessage } from '../api/types';

// The message list draws a message in parts (MessageList.tsx): its header
// line, then its body, a long body as parts of some eight lines each (about
// PART_UNITS wide: a thousand Latin letters, or five hundred CJK
// characters), so that the list lays out the lines near the view and not the
// whole of a long text. (A text's layout costs the page in step with its
// length, and far more for some scripts: sixteen thousand characters of
// Japanese with no font on the machine for it take it most of a second,
// laid out at once.) A part ends its line: a long body shows a shorter line
// every eight lines or so.

/** A body wider than this (textWidthUnits) is drawn in parts. */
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

let graphemes: Intl.Segmenter | null = null;

/** The first grapheme boundary at or after `at`: a part never splits a character, an emoji or a letter with its marks. */
function graphemeBoundary(text: string, at: number): number {
  // Below the combining marks, every character stands alone (but CR LF).
  const before = text.charCodeAt(at - 1);
  if (text.charCodeAt(at) < 0x300 && before < 0x300 && before !== 13) return at;
  graphemes ??= new Intl.Segmenter(undefined, { granularity: 'grapheme' });
  const from = Math.max(0, at - 32);
  for (const { index } of graphemes.segment(text.slice(from, at + 32))) {
    if (from + index >= at) return from + index;
  }
  return Math.min(text.length, at + 32);
}

/** Where the parts of `body` end: one part for a body up to LONG_BODY_UNITS wide, more for a wider one. */
export function bodyPartEnds(body: string): number[] {
  const ends: number[] = [];
  let left = textWidthUnits(body);
  let at = 0;
  while (left > LONG_BODY_UNITS) {
    let hard = at;
    for (let units = 0; units < PART_UNITS && hard - at < PART_MAX_CHARS; hard += 1) units += charUnits(body.charCodeAt(hard));
    let end = hard;
    for (let i = hard; i > hard - SOFT_END_CHARS; i -= 1) {
      if (SOFT_ENDS.has(body[i - 1])) {
        end = i;
        break;
      }
    }
    if (end === hard) end = graphemeBoundary(body, hard);
    left -= textWidthUnits(body, at, end);
    ends.push(end);
    at = end;
  }
  ends.push(body.length);
  return ends;
}

type BodyPart = Omit<MessagePart, 'message'>;

// A message's body parts, made once for each message the list holds.
const bodyParts = new WeakMap<ChannelMessage, BodyPart[]>();

function partsOfBody(message: ChannelMessage): BodyPart[] {
  let parts = bodyParts.get(message);
  if (!parts) {
    parts = [];
    let from = 0;
    const ends = bodyPartEnds(message.body);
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
