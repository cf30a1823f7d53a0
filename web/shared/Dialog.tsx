import type { ReactNode } from 'react';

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
  wide?: boolean;
  /** Called by the surroundings, the close button and "Отмена". */
  onClose: () => void;
  /** Classes of the body beside "hub-modal-body". */
  bodyClassName?: string;
  error: string | null;
  /** While busy, "Отмена" and the action are disabled; the surroundings and the close button still close. */
  busy: boolean;
  action: DialogAction;
  children: ReactNode;
}

/**
 * A modal dialog over the whole window: the head with its title and a close
 * button, the body, the error line and a foot with "Отмена" and the action.
 * A click on the surroundings closes it; clicks inside do not reach them.
 */
export function Dialog({ titleId, title, wide = false, onClose, bodyClassName, error, busy, action, children }: DialogProps) {
  return (
    <div className="hub-modal-overlay" role="presentation" onClick={onClose}>
      <div
        className={wide ? 'hub-modal hub-modal--wide' : 'hub-modal'}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        onClick={(event) => event.stopPropagation()}
      >
        <div className="hub-modal-head">
          <h2 id={titleId} className="hub-modal-title">
            {title}
          </h2>
          <button type="button" className="hub-modal-close" aria-label="Закрыть" onClick={onClose}>
            ×
          </button>
        </div>
        <div className={bodyClassName ? `hub-modal-body ${bodyClassName}` : 'hub-modal-body'}>{children}</div>
        {error && (
          <p className="hub-modal-error" role="alert">
            {error}
          </p>
        )}
        <div className="hub-modal-foot">
          <button type="button" className="hub-modal-btn hub-modal-btn--ghost" disabled={busy} onClick={onClose}>
            Отмена
          </button>
          <button type="button" className="hub-modal-btn hub-modal-btn--primary" disabled={busy || action.disabled === true} onClick={action.run}>
            {busy ? action.busyLabel : action.label}
          </button>
        </div>
      </div>
    </div>
  );
}
