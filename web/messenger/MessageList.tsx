import { memo, useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { useVirtualizer, type Range, type Virtualizer } from '@tanstack/react-virtual';
import type { ChannelMessage } from '../api/types';
import { selectedText } from './messageCopy';
import { bodyPartEnds, messageParts, type MessagePart } from './messageParts';
import { useEndInView } from './useEndInView';

/** The list's padding above its first row and below its last ("p-4"). */
export const LIST_PADDING_PX = 16;
/**
 * Beyond each edge of the view, parts are drawn ahead while their texts
 * together stay within this many characters (and this many parts), so that
 * a short scroll finds them ready: a few short rows, not a part of a long
 * text, which is laid out when it comes into view.
 */
const OVERSCAN_CHARS = 300;
const OVERSCAN_MAX_PARTS = 12;

let timeFormat: Intl.DateTimeFormat | null = null;

/** Date and time as the web view shows them in its default locale (as Date's toLocaleString does). */
export function formatMessageTime(createdAt: string): string {
  const time = new Date(createdAt);
  if (Number.isNaN(time.getTime())) return createdAt;
  timeFormat ??= new Intl.DateTimeFormat(undefined, {
    year: 'numeric',
    month: 'numeric',
    day: 'numeric',
    hour: 'numeric',
    minute: 'numeric',
    second: 'numeric',
  });
  return timeFormat.format(time);
}

/** The width of a unit of text (textWidthUnits) in the list's type, and the height of a line. */
const UNIT_PX = 7.5;
const LINE_PX = 20;
/** The rows' width taken until the list has one. */
const DEFAULT_WIDTH_PX = 800;

/**
 * The height a part is taken to have until it is first drawn: a header line
 * (with the space under it), or the lines its text takes at the rows' width
 * (the last part with the space under the message). It places the parts not
 * drawn yet, so that the scroll bar spans the whole list, and decides which
 * parts a scroll far into the list draws; a part's real height replaces it
 * once the part is drawn.
 */
export function estimatedPartHeight(part: Pick<MessagePart, 'from' | 'last' | 'units'>, width: number): number {
  if (part.from < 0) return 22;
  const perLine = Math.max(20, (width > 0 ? width : DEFAULT_WIDTH_PX) / UNIT_PX);
  return LINE_PX * Math.max(1, Math.ceil(part.units / perLine)) + (part.last ? 12 : 0);
}

/** A drawn part of the list: its index in the parts, where it starts and ends in the list. */
interface DrawnPart {
  index: number;
  start: number;
  end: number;
}

interface MessageRowProps {
  message: ChannelMessage;
  index: number;
  count: number;
  parts: readonly MessagePart[];
  /** The drawn parts of this message, in order: the parts between two of them may not be drawn. */
  drawn: readonly DrawnPart[];
  /** Where the drawn parts stand: the first one's place, and the space left for the parts not drawn between two. */
  layout: string;
  measure: (part: HTMLDivElement | null) => void;
}

// One message, as far as its parts are drawn: its header line and the drawn
// parts of its body, each part measured at its real height. The parts
// drawn are those near the view, and those that hold an end of the
// selection wherever they are, with a space of the height of the parts not
// drawn between them. A row whose drawn parts stay as they were is not drawn
// again when the list moves.
const MessageRow = memo(function MessageRow({ message, index, count, parts, drawn, measure }: MessageRowProps) {
  const head = parts[drawn[0].index].from < 0;
  const body: ReactNode[] = [];
  for (let at = head ? 1 : 0; at < drawn.length; at += 1) {
    const { index: i, start } = drawn[at];
    const part = parts[i];
    const gap = at > 0 ? start - drawn[at - 1].end : 0;
    if (gap > 0.5 || (at > 0 && drawn[at - 1].index !== i - 1)) body.push(<div key={`gap:${part.from}`} aria-hidden="true" style={{ height: gap }} />);
    body.push(
      <div key={part.from} ref={measure} data-index={i} data-part-key={`${message.id}:${part.from}`} data-message-part={part.last ? 'last' : ''}>
        {message.body.slice(part.from, part.to)}
      </div>,
    );
  }
  return (
    <div role="article" aria-posinset={index + 1} aria-setsize={count} className="mb-3" data-message-row="" style={{ transform: `translateY(${drawn[0].start - LIST_PADDING_PX}px)` }}>
      {head && (
        <div ref={measure} data-index={drawn[0].index} data-part-key={`${message.id}:-1`} className="flex items-baseline gap-2" data-message-head="">
          <span className="text-sm font-medium text-sky-200">{message.user_login}</span>
          <span className="text-xs text-slate-500">{formatMessageTime(message.created_at)}</span>
        </div>
      )}
      <div className="mt-0.5 text-sm text-slate-200" data-message-body="">
        {body}
      </div>
    </div>
  );
}, (a, b) => a.message === b.message && a.index === b.index && a.count === b.count && a.parts === b.parts && a.layout === b.layout && a.measure === b.measure);

const messageTime = (message: ChannelMessage) => formatMessageTime(message.created_at);

/**
 * The parts that hold an end of the selection in `rows` (its anchor and its
 * focus, a caret too), by their keys: they stay drawn, wherever the list is
 * scrolled, so that a selection begun in a long message can be carried on
 * past the view.
 */
function selectionParts(rows: HTMLElement | null): string[] {
  const selection = document.getSelection();
  if (!rows || !selection || selection.rangeCount === 0) return [];
  const keys: string[] = [];
  for (const node of [selection.anchorNode, selection.focusNode]) {
    if (!node || !rows.contains(node)) continue;
    const element = node.nodeType === Node.ELEMENT_NODE ? (node as Element) : node.parentElement;
    const key = element?.closest<HTMLElement>('[data-part-key]')?.dataset.partKey;
    if (key && !keys.includes(key)) keys.push(key);
  }
  return keys.sort();
}

/**
 * The channel's messages, oldest first, in a list that scrolls by itself.
 * Only the parts of messages in view (and a few beyond its edges, and the
 * parts that hold the ends of the selection) are drawn (messageParts.ts):
 * the others are not in the page at all and cost nothing, whatever their
 * length or script. A copy of a selection in the list is made from the
 * messages' text (messageCopy.ts). Each drawn part is measured at
 * its real height, and the list keeps what the user reads in place as the
 * parts above it take theirs. The end is in view when the list opens and
 * after each change of it (useEndInView.ts). The list re-renders only when
 * the messages change or it scrolls, not on every key typed.
 */
export const MessageList = memo(function MessageList({ messages }: { messages: ChannelMessage[] }) {
  const scroller = useRef<HTMLDivElement>(null);
  const rowsBox = useRef<HTMLDivElement>(null);
  const count = messages.length;
  const parts = useMemo(() => messageParts(messages), [messages]);
  // The parts that hold the ends of the selection, by key, and their indices.
  const [held, setHeld] = useState<string>('');
  const heldParts = useMemo(() => {
    if (held === '') return [];
    const keys = new Set(held.split(' '));
    const found: number[] = [];
    parts.forEach((part, i) => {
      if (keys.has(`${messages[part.message].id}:${part.from}`)) found.push(i);
    });
    return found;
  }, [held, parts, messages]);
  // The rows' width: the list's, less its padding (read once it is there).
  const width = Math.max(0, (scroller.current?.clientWidth ?? 0) - 2 * LIST_PADDING_PX);
  const estimateSize = useCallback((index: number) => estimatedPartHeight(parts[index], width), [parts, width]);
  const getItemKey = useCallback((index: number) => {
    const part = parts[index];
    return `${messages[part.message].id}:${part.from}`;
  }, [messages, parts]);
  const rangeExtractor = useCallback((range: Range) => {
    const chars = (at: number) => Math.max(0, parts[at].to - parts[at].from);
    let start = range.startIndex;
    let end = range.endIndex;
    for (let budget = OVERSCAN_CHARS, n = 0; start > 0 && n < OVERSCAN_MAX_PARTS && chars(start - 1) <= budget; n += 1) {
      start -= 1;
      budget -= chars(start);
    }
    for (let budget = OVERSCAN_CHARS, n = 0; end < range.count - 1 && n < OVERSCAN_MAX_PARTS && chars(end + 1) <= budget; n += 1) {
      end += 1;
      budget -= chars(end);
    }
    const drawn = Array.from({ length: end - start + 1 }, (_, i) => start + i);
    const beyond = heldParts.filter((i) => i < start || i > end);
    return beyond.length === 0 ? drawn : [...drawn, ...beyond].sort((a, b) => a - b);
  }, [parts, heldParts]);
  const list: Virtualizer<HTMLDivElement, HTMLDivElement> = useVirtualizer({
    count: parts.length,
    // Off while the list is empty: the rows that come first are then placed
    // from the end (initialOffset), not drawn at the top on their way there.
    enabled: count > 0,
    getScrollElement: () => scroller.current,
    estimateSize,
    getItemKey,
    rangeExtractor,
    scrollMargin: LIST_PADDING_PX,
    // At the end, the end stays in view as rows change height.
    anchorTo: 'end',
    initialOffset: (at) => Math.max(0, at.getTotalSize() + 2 * LIST_PADDING_PX - (scroller.current?.clientHeight ?? 0)),
  });
  useEndInView(list, scroller, messages);
  // A part that leaves is let go of once the commit is done (the virtualizer
  // then finds it out of the page), for all the parts that leave together:
  // many go at once when the list is left or scrolled far.
  const measure = useMemo(() => {
    let leaving = false;
    return (part: HTMLDivElement | null) => {
      if (part) list.measureElement(part);
      else if (!leaving) {
        leaving = true;
        queueMicrotask(() => {
          leaving = false;
          list.measureElement(null);
        });
      }
    };
  }, [list]);

  // The ends of the selection stay drawn; a copy of a selection in the list
  // is made from the messages themselves (messageCopy.ts).
  useEffect(() => {
    // The same keys again leave the state as it is: no render.
    const onSelection = () => setHeld(selectionParts(rowsBox.current).join(' '));
    document.addEventListener('selectionchange', onSelection);
    return () => document.removeEventListener('selectionchange', onSelection);
  }, []);
  const copyFrom = useRef({ messages, parts });
  copyFrom.current = { messages, parts };
  useEffect(() => {
    const onCopy = (event: ClipboardEvent) => {
      const rows = rowsBox.current;
      if (!rows || !event.clipboardData) return;
      const text = selectedText(document.getSelection(), rows, copyFrom.current.messages, copyFrom.current.parts, messageTime);
      if (text === null) return;
      event.preventDefault();
      event.clipboardData.setData('text/plain', text);
    };
    document.addEventListener('copy', onCopy);
    return () => document.removeEventListener('copy', onCopy);
  }, []);

  // The drawn parts, a row for each message they belong to.
  const drawn = list.getVirtualItems();
  const rows: ReactNode[] = [];
  for (let i = 0; i < drawn.length; ) {
    const message = parts[drawn[i].index].message;
    const mine: DrawnPart[] = [];
    for (; i < drawn.length && parts[drawn[i].index].message === message; i += 1) mine.push({ index: drawn[i].index, start: drawn[i].start, end: drawn[i].end });
    rows.push(
      <MessageRow
        key={messages[message].id}
        message={messages[message]}
        index={message}
        count={count}
        parts={parts}
        drawn={mine}
        layout={mine.map((d, k) => `${d.index}:${k === 0 ? d.start : d.start - mine[k - 1].end}`).join(' ')}
        measure={measure}
      />,
    );
  }

  // The log is read, not announced: its rows come and go as it scrolls. What
  // comes in at its end is said by the line beside it.
  return (
    <div ref={scroller} className="flex-1 overflow-y-auto p-4" data-message-list="">
      <div ref={rowsBox} role="log" aria-label="Messages" aria-live="off" data-message-rows="" style={{ height: list.getTotalSize() }}>
        {rows}
      </div>
      <div data-end-of-messages="" />
      <NewestMessage messages={messages} />
    </div>
  );
});

/**
 * A line that screen readers say and no one sees: each message that comes in
 * at the end of the list once it has opened (live or sent), its author and
 * its first part (a long text's first lines).
 */
function NewestMessage({ messages }: { messages: readonly ChannelMessage[] }) {
  const newest = messages.at(-1);
  const [said, setSaid] = useState<{ seen: ChannelMessage | undefined; text: string }>({ seen: newest, text: '' });
  if (said.seen !== newest) {
    // The first messages of the list are its history, not news.
    const text = said.seen === undefined || newest === undefined ? '' : `${newest.user_login ?? ''}: ${newest.body.slice(0, bodyPartEnds(newest.body)[0])}`;
    setSaid({ seen: newest, text });
  }
  return (
    <div role="status" data-message-announcement="">
      {said.text}
    </div>
  );
}
