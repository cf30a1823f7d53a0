// The page's update checker. Not built yet: it stays idle and offers nothing.

export interface UpdateInfo {
  version: string;
  currentVersion: string;
  notes: string | null;
  date: string | null;
}

export type UpdatePhase = 'idle' | 'checking' | 'downloading' | 'ready' | 'installing' | 'error';

export interface AppUpdaterState {
  phase: UpdatePhase;
  update: UpdateInfo | null;
  progress: number;
  error: string | null;
  showInstallPrompt: boolean;
  dismissInstallPrompt: () => void;
  openInstallPrompt: () => void;
  install: () => Promise<void>;
  retry: () => void;
  checkNow: () => void;
}

const nothing = () => {};

export function useAppUpdater(_enabled: boolean): AppUpdaterState {
  return {
    phase: 'idle',
    update: null,
    progress: 0,
    error: null,
    showInstallPrompt: false,
    dismissInstallPrompt: nothing,
    openInstallPrompt: nothing,
    install: async () => {},
    retry: nothing,
    checkNow: nothing,
  };
}
