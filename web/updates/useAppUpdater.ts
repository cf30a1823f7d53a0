import { useCallback, useEffect, useRef, useState } from 'react';
import {
  checkForUpdate,
  downloadPendingUpdate,
  installPendingUpdate,
  onUpdateDownloadProgress,
  type DownloadProgress,
  type UpdateInfo,
} from './updater';

export type { UpdateInfo } from './updater';

// The page's update checker: while enabled (a user is signed in), it asks the
// shell for a newer version at once and every ten minutes, downloads a found
// one at once while following its progress, and then offers the install.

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

export const UPDATE_CHECK_INTERVAL_MS = 600000;
/** The least time "checking" shows when a check answers. */
export const MIN_CHECKING_MS = 450;

export const CHECK_FAILED_TEXT = 'Не удалось проверить обновления';
export const DOWNLOAD_FAILED_TEXT = 'Не удалось скачать обновление';
export const INSTALL_FAILED_TEXT = 'Не удалось установить обновление';

/** An error object's own message; otherwise (the shell's plain texts) the step's fixed text. */
function failureText(failure: unknown, fixed: string): string {
  return failure instanceof Error && failure.message !== '' ? failure.message : fixed;
}

/** The progress in whole percent that one event gives, or null when it gives none. */
export function progressFrom(payload: DownloadProgress): number | null {
  if (typeof payload?.percent === 'number') return Math.round(payload.percent);
  if (typeof payload?.total === 'number' && payload.total > 0) {
    return Math.round((payload.downloaded / payload.total) * 100);
  }
  return null;
}

const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export function useAppUpdater(enabled: boolean): AppUpdaterState {
  const [phase, setPhase] = useState<UpdatePhase>('idle');
  const [update, setUpdate] = useState<UpdateInfo | null>(null);
  const [progress, setProgress] = useState(0);
  const [error, setError] = useState<string | null>(null);
  const [showInstallPrompt, setShowInstallPrompt] = useState(false);

  // What the actions read: the values of the last render, and the switch.
  const latestPhase = useRef(phase);
  const latestUpdate = useRef(update);
  const enabledNow = useRef(enabled);
  const downloadBusy = useRef(false);
  // Once the root is gone, answers that arrive late change nothing.
  const mounted = useRef(true);
  latestPhase.current = phase;
  latestUpdate.current = update;
  enabledNow.current = enabled;

  const download = useCallback(async (info: UpdateInfo) => {
    if (downloadBusy.current) return;
    downloadBusy.current = true;
    setPhase('downloading');
    setProgress(0);
    setError(null);
    setUpdate(info);
    let unlisten: (() => void) | null = null;
    try {
      unlisten = await onUpdateDownloadProgress((payload) => {
        const next = progressFrom(payload);
        if (next !== null && mounted.current) setProgress(next);
      });
      await downloadPendingUpdate();
      if (!mounted.current) return;
      setProgress(100);
      setPhase('ready');
      setShowInstallPrompt(true);
    } catch (failure) {
      if (!mounted.current) return;
      setPhase('error');
      setError(failureText(failure, DOWNLOAD_FAILED_TEXT));
    } finally {
      unlisten?.();
      downloadBusy.current = false;
    }
  }, []);

  const check = useCallback(async () => {
    if (!enabledNow.current || downloadBusy.current) return;
    const startPhase = latestPhase.current;
    if (startPhase === 'downloading' || startPhase === 'installing') return;
    if (startPhase === 'ready' && latestUpdate.current !== null) return;
    setPhase('checking');
    latestPhase.current = 'checking';
    setError(null);
    const began = Date.now();
    try {
      const found = await checkForUpdate();
      const rest = MIN_CHECKING_MS - (Date.now() - began);
      if (rest > 0) await wait(rest);
      if (!mounted.current) return;
      if (found === null || found === undefined) {
        setPhase('idle');
        setUpdate(null);
        setShowInstallPrompt(false);
        return;
      }
      if (startPhase === 'ready' && latestUpdate.current?.version === found.version) return;
      await download(found);
    } catch (failure) {
      if (!mounted.current) return;
      setPhase('error');
      setError(failureText(failure, CHECK_FAILED_TEXT));
    }
  }, [download]);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  useEffect(() => {
    if (!enabled) {
      setPhase('idle');
      setUpdate(null);
      setProgress(0);
      setError(null);
      setShowInstallPrompt(false);
      return undefined;
    }
    void check();
    const timer = setInterval(() => void check(), UPDATE_CHECK_INTERVAL_MS);
    return () => clearInterval(timer);
  }, [enabled, check]);

  const dismissInstallPrompt = useCallback(() => setShowInstallPrompt(false), []);
  const openInstallPrompt = useCallback(() => {
    if (latestPhase.current === 'ready') setShowInstallPrompt(true);
  }, []);
  const install = useCallback(async () => {
    if (latestPhase.current !== 'ready') return;
    setPhase('installing');
    latestPhase.current = 'installing';
    setError(null);
    try {
      await installPendingUpdate();
      // The program ends on success; nothing follows.
    } catch (failure) {
      if (!mounted.current) return;
      setPhase('ready');
      setError(failureText(failure, INSTALL_FAILED_TEXT));
      setShowInstallPrompt(true);
    }
  }, []);
  const retry = useCallback(() => void check(), [check]);

  return {
    phase,
    update,
    progress,
    error,
    showInstallPrompt,
    dismissInstallPrompt,
    openInstallPrompt,
    install,
    retry,
    checkNow: retry,
  };
}
