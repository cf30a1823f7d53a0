import type { ChannelMessage } from '../api/types';
import type { MessagePart } from './messageParts';

// What a selection in the message list copies, made from the messages
// themselves: the list draws only the parts of messages near its view, and
// each part as a block of its own (MessageList.tsx), so the page's own copy
// would put a line break at each part's end and leave out the parts that are
// not drawn. A message copies as the page shows a short one: its author, its
// time and its body, each on a line of its own; messages follow each other
// on lines of their own.

/** A place in the list: a message, and an offset in its text (messageText). */
export interface ListPlace {
  message: number;
  offset: number;
}

/** A message as it copies whole: "author\ntime\nbody". */
export function messageText(message: ChannelMessage, time: string): { text: string; body: number } {
  const head = `${message.user_login ?? ''}\n${time}`;
  return { text: `${head}\n${message.body}`, body: head.length + 1 };
}

/**
 * The place of a boundary point of a selection (`node`, `offset`) in the
 * rows of the list (`rows`), or null when it lies outside them. A point
 * between drawn parts, or in the space that stands for parts not drawn,
 * is the start of the next drawn part; one past a row's last drawn part,
 * or past the last row, the end of that part.
 */
export function placeOf(
  rows: HTMLElement,
  node: Node,
  offset: number,
  messages: readonly ChannelMessage[],
  parts: readonly MessagePart[],
  time: (message: ChannelMessage) => string,
): ListPlace | null {
  if (!rows.contains(node)) return null;
  const element = node.nodeType === Node.ELEMENT_NODE ? (node as Element) : node.parentElement;
  const part = element?.closest<HTMLElement>('[data-index]');
  if (part && rows.contains(part)) {
    const at = parts[Number(part.dataset.index)];
    if (!at) return null;
    const message = messages[at.message];
    const { body } = messageText(message, time(message));
    if (at.from < 0) return { message: at.message, offset: headOffset(part, node, offset, message) };
    // A part holds one text: an offset in it, or before or after it.
    const inPart = node.nodeType === Node.TEXT_NODE ? offset : offset === 0 ? 0 : at.to - at.from;
    return { message: at.message, offset: body + at.from + Math.min(inPart, at.to - at.from) };
  }
  // A point in a row past its drawn parts is the end of the row's last one.
  const row = element?.closest('[data-message-row]') ?? null;
  const point = document.createRange();
  point.setStart(node, offset);
  let last: HTMLElement | null = null;
  for (const candidate of rows.querySelectorAll<HTMLElement>('[data-index]')) {
    if (point.comparePoint(candidate, 0) > 0) {
      if (row && last && row.contains(last) && !row.contains(candidate)) break;
      return startOf(candidate, parts, messages, time);
    }
    last = candidate;
  }
  return last ? endOf(last, parts, messages, time) : null;
}

// An offset in the header line ("author\ntime"), from a point in it.
function headOffset(head: HTMLElement, node: Node, offset: number, message: ChannelMessage): number {
  const login = (message.user_login ?? '').length;
  const spans = [...head.children];
  const span = spans.findIndex((s) => s === node || s.contains(node));
  // A point of the header line itself, before, between or after its two spans.
  if (span < 0) return offset === 0 ? 0 : offset === 1 ? login : login + 1 + (spans[1]?.textContent?.length ?? 0);
  const text = spans[span].textContent ?? '';
  const inSpan = node.nodeType === Node.TEXT_NODE ? offset : offset === 0 ? 0 : text.length;
  return span === 0 ? inSpan : login + 1 + inSpan;
}

function startOf(element: HTMLElement, parts: readonly MessagePart[], messages: readonly ChannelMessage[], time: (m: ChannelMessage) => string): ListPlace {
  const at = parts[Number(element.dataset.index)];
  const message = messages[at.message];
  return { message: at.message, offset: at.from < 0 ? 0 : messageText(message, time(message)).body + at.from };
}

function endOf(element: HTMLElement, parts: readonly MessagePart[], messages: readonly ChannelMessage[], time: (m: ChannelMessage) => string): ListPlace {
  const at = parts[Number(element.dataset.index)];
  const message = messages[at.message];
  const { body } = messageText(message, time(message));
  return { message: at.message, offset: at.from < 0 ? body - 1 : body + at.to };
}

/** The text from one place of the list to another (in either order). */
export function textBetween(
  from: ListPlace,
  to: ListPlace,
  messages: readonly ChannelMessage[],
  time: (message: ChannelMessage) => string,
): string {
  const [a, b] = from.message < to.message || (from.message === to.message && from.offset <= to.offset) ? [from, to] : [to, from];
  const texts: string[] = [];
  for (let m = a.message; m <= b.message; m += 1) {
    const { text } = messageText(messages[m], time(messages[m]));
    texts.push(text.slice(m === a.message ? a.offset : 0, m === b.message ? b.offset : text.length));
  }
  return texts.join('\n');
}

/**
 * The text the selection copies when both its ends lie in the list's rows,
 * else null (the page's own copy is then left to do it).
 */
export function selectedText(
  selection: Selection | null,
  rows: HTMLElement,
  messages: readonly ChannelMessage[],
  parts: readonly MessagePart[],
  time: (message: ChannelMessage) => string,
): string | null {
  if (!selection || selection.rangeCount === 0 || selection.isCollapsed) return null;
  const range = selection.getRangeAt(0);
  const from = placeOf(rows, range.startContainer, range.startOffset, messages, parts, time);
  const to = placeOf(rows, range.endContainer, range.endOffset, messages, parts, time);
  return from && to ? textBetween(from, to, messages, time) : null;
}
