import { useRef, type MouseEvent, type ReactNode, type SyntheticEvent } from 'react';
import { usePageBehind } from './pageBehind';

export interface DialogAction {
  label: string;
  /** Shown in place of the label while busy. */
  busyLabel: string;
  /** Disabled besides while busy. */
  disabled?: boolean;
  run: () => void;
}

export interface DialogProps {
  /** The id of the title, which labels the dialog. */
  titleId: string;
  title: string;
  /**
   * The class family of its parts: `{family}-overlay`, `{family}` (and
   * `{family}--wide`), `-head`, `-title`, `-close`, `-body`, `-error` and
   * `-foot`; while it shows, the page's root element is marked
   * `page-behind-{family}` (shared/pageBehind.ts). The hub's dialogs by default.
   */
  family?: string;
  wide?: boolean;
  /** Called by the surroundings (a press and a release both on them) and the close button. */
  onClose: () => void;
  /** A close button "×" in the head (the default). */
  closeButton?: boolean;
  /** Mouse-downs inside stay inside too, not only clicks. */
  keepPresses?: boolean;
  /** Classes of the body beside `{family}-body`. */
  bodyClassName?: string;
  /** The error line under the body. */
  error?: string | null;
  children: ReactNode;
  /** What the foot holds: its buttons (`DialogActions` for "Отмена" and an action). */
  foot: ReactNode;
}

const keepInside = (event: MouseEvent) => event.stopPropagation();

const onItself = (event: SyntheticEvent) => event.target === event.currentTarget;

/**
 * The surroundings' handlers: a click on them closes the dialog only when
 * its press and its release both fell on them. A drag that starts inside
 * (text selected past the dialog's edge, a picture moved to an edge) and
 * ends over the surroundings is still a click on them for the engine, as is
 * one the other way round; neither closes. Presses and releases are seen
 * before the dialog's own handlers (capture), as pointer and as mouse events:
 * a widget may withhold the mouse events of a press and the click still comes.
 */
function useSurroundings(onClose: () => void) {
  // Whether the press or the release of the gesture under way fell inside.
  const inside = useRef(false);
  const press = (event: SyntheticEvent) => {
    inside.current = !onItself(event);
  };
  const release = (event: SyntheticEvent) => {
    if (!onItself(event)) inside.current = true;
  };
  return {
    onPointerDownCapture: press,
    onMouseDownCapture: press,
    onPointerUpCapture: release,
    onMouseUpCapture: release,
    onClick: (event: MouseEvent) => {
      const closes = onItself(event) && !inside.current;
      inside.current = false;
      if (closes) onClose();
    },
  };
}

/**
 * A modal dialog over the whole window: the head with its title (and a close
 * button), the body, the error line and the foot. A click on the surroundings
 * (pressed and released there) closes it; clicks inside do not reach them.
 */
export function Dialog({
  titleId,
  title,
  family = 'hub-modal',
  wide = false,
  onClose,
  closeButton = true,
  keepPresses = false,
  bodyClassName,
  error,
  children,
  foot,
}: DialogProps) {
  const surroundings = useSurroundings(onClose);
  usePageBehind(`page-behind-${family}`);
  return (
    <div className={`${family}-overlay`} role="presentation" {...surroundings}>
      <div
        className={wide ? `${family} ${family}--wide` : family}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        onClick={keepInside}
        onMouseDown={keepPresses ? keepInside : undefined}
      >
        <div className={`${family}-head`}>
          <h2 id={titleId} className={`${family}-title`}>
            {title}
          </h2>
          {closeButton && (
            <button type="button" className={`${family}-close`} aria-label="Закрыть" onClick={onClose}>
              ×
            </button>
          )}
        </div>
        <div className={bodyClassName ? `${family}-body ${bodyClassName}` : `${family}-body`}>{children}</div>
        {error && (
          <p className={`${family}-error`} role="alert">
            {error}
          </p>
        )}
        <div className={`${family}-foot`}>{foot}</div>
      </div>
    </div>
  );
}

export interface DialogActionsProps {
  /** "Отмена". */
  onCancel: () => void;
  /** While busy, "Отмена" and the action are disabled (the surroundings and the close button still close). */
  busy: boolean;
  action: DialogAction;
}

/** The hub dialogs' foot: "Отмена" and the action. */
export function DialogActions({ onCancel, busy, action }: DialogActionsProps) {
  return (
    <>
      <button type="button" className="hub-modal-btn hub-modal-btn--ghost" disabled={busy} onClick={onCancel}>
        Отмена
      </button>
      <button type="button" className="hub-modal-btn hub-modal-btn--primary" disabled={busy || action.disabled === true} onClick={action.run}>
        {busy ? action.busyLabel : action.label}
      </button>
    </>
  );
}
