import { useLayoutEffect, type RefObject } from 'react';
import type { Virtualizer } from '@tanstack/react-virtual';

// The message list keeps its end in view: after each change of the list the
// end is scrolled to. The list draws only the rows near the view, each at an
// estimated height until it is drawn (MessageList.tsx), so the end moves as
// the rows around it take their real heights: the list follows it until it
// settles, and keeps it in view while the rows there change height, as long
// as the user stays at the end.

/** Within this many heights of the list, the end is scrolled to smoothly; farther, at once. */
const SMOOTH_WITHIN_HEIGHTS = 2;

/** Scrolls `list` to its end after each change of `items` (its rows). */
export function useEndInView(
  list: Virtualizer<HTMLDivElement, HTMLDivElement>,
  scroller: RefObject<HTMLElement | null>,
  items: readonly unknown[],
): void {
  // After the virtualizer's own update of this render (its hook runs first),
  // before the rows are painted. A smooth scroll over hundreds of rows would
  // draw every row it passes, so a far end is reached at once.
  useLayoutEffect(() => {
    const el = scroller.current;
    if (!el || items.length === 0) return;
    const distance = el.scrollHeight - el.clientHeight - el.scrollTop;
    const near = distance >= 1 && distance <= SMOOTH_WITHIN_HEIGHTS * el.clientHeight;
    list.scrollToEnd({ behavior: near ? 'smooth' : 'auto' });
  }, [list, scroller, items]);
}
