import { useLayoutEffect, useRef, type RefObject } from 'react';

// The message list keeps its end in view. Rows far from view are not laid out
// (messenger.css): they stand at an estimated height until they come near, so
// the end moves as the rows around it take their real heights. After each
// change of the list the end is scrolled to, and kept in view while rows
// change height, until the user scrolls the list.

/** Within this many heights of the list, the end is scrolled to smoothly; farther, at once. */
const SMOOTH_WITHIN_HEIGHTS = 2;

// What the user does to scroll the list (or to select in it) themselves.
const USER_SCROLLS = ['wheel', 'touchstart', 'pointerdown', 'keydown'] as const;

/**
 * Scrolls the end into view. A smooth scroll over hundreds of rows would lay
 * out every row it passes, so a far end is reached at once.
 */
function scrollToEnd(list: HTMLElement): void {
  const distance = list.scrollHeight - list.clientHeight - list.scrollTop;
  if (distance < 1) return;
  list.scrollTo({ top: list.scrollHeight, behavior: distance <= SMOOTH_WITHIN_HEIGHTS * list.clientHeight ? 'smooth' : 'auto' });
}

/** Keeps the end of `list` in view after each change of `items` (its rows are the list's children). */
export function useEndInView(list: RefObject<HTMLElement | null>, items: readonly unknown[]): void {
  const pinned = useRef(false);
  const rows = useRef<ResizeObserver | null>(null);

  useLayoutEffect(() => {
    const el = list.current;
    if (!el) return;
    const unpin = () => {
      pinned.current = false;
    };
    for (const type of USER_SCROLLS) el.addEventListener(type, unpin, { passive: true });
    let observer: ResizeObserver | null = null;
    if (typeof ResizeObserver === 'function') {
      const heights = new WeakMap<Element, number>();
      observer = new ResizeObserver((entries) => {
        let changed = false;
        for (const { target, contentRect } of entries) {
          const before = heights.get(target);
          heights.set(target, contentRect.height);
          // A row's first report is its height when it came in, not a change.
          if (before !== undefined && before !== contentRect.height) changed = true;
        }
        if (changed && pinned.current) scrollToEnd(el);
      });
      rows.current = observer;
    }
    return () => {
      for (const type of USER_SCROLLS) el.removeEventListener(type, unpin);
      observer?.disconnect();
      rows.current = null;
    };
  }, [list]);

  // Before the rows are first drawn: drawn at the top of the list first, the
  // rows there would come into view and be laid out for nothing.
  useLayoutEffect(() => {
    const el = list.current;
    if (!el || typeof el.scrollTo !== 'function') return;
    pinned.current = true;
    const observer = rows.current;
    if (observer) {
      observer.disconnect();
      for (const row of el.children) observer.observe(row);
    }
    scrollToEnd(el);
  }, [list, items]);
}
