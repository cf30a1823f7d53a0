export interface UpdatePromptProps {
  version: string;
  notes: string | null;
  installing: boolean;
  error: string | null;
  onInstall: () => void;
  onDismiss: () => void;
}

// The install prompt is not built yet: it draws nothing.
export function UpdatePrompt(_props: UpdatePromptProps) {
  return null;
}
