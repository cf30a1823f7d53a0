import type { UpdatePhase } from './useAppUpdater';

export interface UpdateIndicatorProps {
  phase: UpdatePhase;
  progress: number;
  version: string | null;
  onClick: () => void;
}

// The update ring is not built yet: it draws nothing.
export function UpdateIndicator(_props: UpdateIndicatorProps) {
  return null;
}
