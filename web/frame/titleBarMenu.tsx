import { useEffect, type RefObject } from 'react';

/**
 * While open: a mouse-down that reaches the document outside the element
 * closes it, and so does Escape when withEscape is set. Presses that the frame
 * stops on their way (the title bar's controls, the sidebar, the cluster)
 * never reach the document and leave it open.
 */
export function useDismiss(
  open: boolean,
  inside: RefObject<HTMLElement | null>,
  close: () => void,
  withEscape: boolean,
): void {
  useEffect(() => {
    if (!open) return undefined;
    const onMouseDown = (event: MouseEvent) => {
      const root = inside.current;
      if (root && event.target instanceof Node && root.contains(event.target)) return;
      close();
    };
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === 'Escape') close();
    };
    document.addEventListener('mousedown', onMouseDown);
    if (withEscape) document.addEventListener('keydown', onKeyDown);
    return () => {
      document.removeEventListener('mousedown', onMouseDown);
      if (withEscape) document.removeEventListener('keydown', onKeyDown);
    };
  }, [open, inside, close, withEscape]);
}

/** Keeps a mouse-down from reaching the document (and the shell's drag handling there). */
export function stopMouseDown(event: { stopPropagation: () => void }): void {
  event.stopPropagation();
}
