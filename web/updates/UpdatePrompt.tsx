import { Dialog } from '../shared/Dialog';

// The install prompt: shown by the root once a download has finished.

export interface UpdatePromptProps {
  version: string;
  notes: string | null;
  installing: boolean;
  error: string | null;
  onInstall: () => void;
  onDismiss: () => void;
}

export function UpdatePrompt({ version, notes, installing, error, onInstall, onDismiss }: UpdatePromptProps) {
  return (
    <Dialog
      titleId="update-prompt-title"
      title="Обновление готово"
      family="update-prompt"
      closeButton={false}
      keepPresses
      onClose={onDismiss}
      foot={
        <>
          <button type="button" className="update-prompt-btn update-prompt-btn--ghost" disabled={installing} onClick={onDismiss}>
            Позже
          </button>
          <button type="button" className="update-prompt-btn update-prompt-btn--primary" disabled={installing} onClick={onInstall}>
            {installing ? 'Установка…' : 'Установить'}
          </button>
        </>
      }
    >
      <p className="update-prompt-text">
        Версия <strong>{version}</strong> загружена и готова к установке. Перезапустить приложение сейчас?
      </p>
      {notes ? <p className="update-prompt-notes">{notes}</p> : null}
      {error ? (
        <p className="update-prompt-error" role="alert">
          {error}
        </p>
      ) : null}
    </Dialog>
  );
}
