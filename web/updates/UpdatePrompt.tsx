import type { MouseEvent } from 'react';

// The install prompt: shown by the root once a download has finished.

export interface UpdatePromptProps {
  version: string;
  notes: string | null;
  installing: boolean;
  error: string | null;
  onInstall: () => void;
  onDismiss: () => void;
}

const keepInside = (event: MouseEvent) => event.stopPropagation();

export function UpdatePrompt({ version, notes, installing, error, onInstall, onDismiss }: UpdatePromptProps) {
  return (
    <div className="update-prompt-overlay" role="presentation" onClick={onDismiss}>
      <div
        className="update-prompt"
        role="dialog"
        aria-modal="true"
        aria-labelledby="update-prompt-title"
        onClick={keepInside}
        onMouseDown={keepInside}
      >
        <div className="update-prompt-head">
          <h2 id="update-prompt-title" className="update-prompt-title">
            Обновление готово
          </h2>
        </div>
        <div className="update-prompt-body">
          <p className="update-prompt-text">
            Версия <strong>{version}</strong> загружена и готова к установке. Перезапустить приложение сейчас?
          </p>
          {notes ? <p className="update-prompt-notes">{notes}</p> : null}
          {error ? (
            <p className="update-prompt-error" role="alert">
              {error}
            </p>
          ) : null}
        </div>
        <div className="update-prompt-foot">
          <button type="button" className="update-prompt-btn update-prompt-btn--ghost" disabled={installing} onClick={onDismiss}>
            Позже
          </button>
          <button
            type="button"
            className="update-prompt-btn update-prompt-btn--primary"
            disabled={installing}
            onClick={onInstall}
          >
            {installing ? 'Установка…' : 'Установить'}
          </button>
        </div>
      </div>
    </div>
  );
}
