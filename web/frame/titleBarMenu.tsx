// The title bar's menus (the window menu, the account menu and the two menus
// of the cluster): open state, trigger, dismissal and the dropdown frame.

import { useCallback, useEffect, useRef, useState, type ReactNode, type RefObject } from 'react';

/** Keeps a mouse-down from reaching the document (and the shell's drag handling there). */
export function stopMouseDown(event: { stopPropagation: () => void }): void {
  event.stopPropagation();
}

export interface TitleBarMenu {
  open: boolean;
  close: () => void;
  /** The menu's box: presses inside it keep the menu open. */
  root: RefObject<HTMLDivElement | null>;
  /** For the trigger button: the expanded state, the stopped mouse-down, the click that toggles. */
  trigger: {
    'aria-expanded': boolean;
    onMouseDown: (event: { stopPropagation: () => void }) => void;
    onClick: () => void;
  };
}

/**
 * One menu of the title bar, closed at first. While open, a mouse-down that
 * reaches the document outside its box closes it, and so does Escape when
 * `closesOnEscape`; presses that the frame stops on their way (the title
 * bar's controls, the sidebar, the cluster) never reach the document and
 * leave it open, so several menus may be open at once.
 */
export function useTitleBarMenu({ closesOnEscape }: { closesOnEscape: boolean }): TitleBarMenu {
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  const close = useCallback(() => setOpen(false), []);
  const toggle = useCallback(() => setOpen((was) => !was), []);

  useEffect(() => {
    if (!open) return undefined;
    const onMouseDown = (event: MouseEvent) => {
      const inside = root.current;
      if (inside && event.target instanceof Node && inside.contains(event.target)) return;
      close();
    };
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === 'Escape') close();
    };
    document.addEventListener('mousedown', onMouseDown);
    if (closesOnEscape) document.addEventListener('keydown', onKeyDown);
    return () => {
      document.removeEventListener('mousedown', onMouseDown);
      if (closesOnEscape) document.removeEventListener('keydown', onKeyDown);
    };
  }, [open, close, closesOnEscape]);

  return { open, close, root, trigger: { 'aria-expanded': open, onMouseDown: stopMouseDown, onClick: toggle } };
}

/** The box that opens under a menu's trigger; presses inside it never reach the document. */
export function MenuDropdown({ className, children }: { className: string; children: ReactNode }) {
  return (
    <div className={`titlebar-dropdown ${className}`} role="menu" onMouseDown={stopMouseDown}>
      {children}
    </div>
  );
}

export interface MenuListProps {
  loading: boolean;
  error: string | null;
  /** How many entries the menu holds. */
  count: number;
  emptyText: string;
  /** The list, shown when there are entries and no error. */
  children: ReactNode;
}

/** Under a list menu's head, the first that applies: loading with no entries, the error, no entries, the list. */
export function MenuList({ loading, error, count, emptyText, children }: MenuListProps) {
  if (loading && count === 0) return <div className="notify-empty">Загрузка…</div>;
  if (error !== null) return <div className="notify-empty notify-empty--error">{error}</div>;
  if (count === 0) return <div className="notify-empty">{emptyText}</div>;
  return children;
}
