import { useCallback, useEffect, useRef } from 'react';
import { failureText } from '../shared/failure';
import { useSteppedReducer } from '../shared/useSteppedReducer';
import { useLatest } from '../shared/latest';
import { useInterval } from '../shared/useInterval';
import {
  checkForUpdate,
  downloadPendingUpdate,
  installPendingUpdate,
  onUpdateDownloadProgress,
  type DownloadProgress,
  type UpdateInfo,
} from './updater';
import { errorOf, heldUpdate, initialUpdaterState, mayCheck, progressOf, updaterReducer, type UpdatePhase } from './updaterState';

export type { UpdateInfo } from './updater';
export type { UpdatePhase } from './updaterState';

// The page's update checker: while enabled (a user is signed in), it asks the
// shell for a newer version at once and every ten minutes, downloads a found
// one at once while following its progress, and then offers the install.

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
  // `now` is read by the steps between awaits.
  const [state, dispatch, now] = useSteppedReducer(updaterReducer, initialUpdaterState);

  const enabledNow = useRef(enabled);
  enabledNow.current = enabled;
  // One download at a time; it also holds the checks off, and outlives turning off.
  const downloadBusy = useRef(false);
  // Once the root is gone, answers that arrive late change nothing.
  const view = useLatest();

  const download = useCallback(
    async (info: UpdateInfo) => {
      if (downloadBusy.current) return;
      downloadBusy.current = true;
      dispatch({ type: 'downloadStarted', update: info });
      let unlisten: (() => void) | null = null;
      try {
        unlisten = await onUpdateDownloadProgress((payload) => {
          const progress = progressFrom(payload);
          if (progress !== null && !view.ended) dispatch({ type: 'progress', progress });
        });
        await downloadPendingUpdate();
        if (view.ended) return;
        dispatch({ type: 'downloaded' });
      } catch (failure) {
        if (view.ended) return;
        dispatch({ type: 'downloadFailed', error: failureText(failure, DOWNLOAD_FAILED_TEXT) });
      } finally {
        unlisten?.();
        downloadBusy.current = false;
      }
    },
    [dispatch, view],
  );

  const check = useCallback(async () => {
    if (!enabledNow.current || downloadBusy.current) return;
    const start = now.current;
    if (!mayCheck(start)) return;
    dispatch({ type: 'checkStarted' });
    const began = Date.now();
    try {
      const found = await checkForUpdate();
      const rest = MIN_CHECKING_MS - (Date.now() - began);
      if (rest > 0) await wait(rest);
      if (view.ended) return;
      if (found === null || found === undefined) {
        dispatch({ type: 'noUpdate' });
        return;
      }
      // A check that began in "ready" (no update held then) stops when the
      // update held by now is the one it found.
      if (start.phase === 'ready' && heldUpdate(now.current)?.version === found.version) return;
      await download(found);
    } catch (failure) {
      if (view.ended) return;
      dispatch({ type: 'checkFailed', error: failureText(failure, CHECK_FAILED_TEXT) });
    }
  }, [download, dispatch, view, now]);

  useEffect(() => {
    if (!enabled) dispatch({ type: 'disabled' });
  }, [enabled, dispatch]);
  useInterval(() => void check(), enabled ? UPDATE_CHECK_INTERVAL_MS : null, { atStart: true });

  const dismissInstallPrompt = useCallback(() => dispatch({ type: 'promptDismissed' }), [dispatch]);
  const openInstallPrompt = useCallback(() => dispatch({ type: 'promptOpened' }), [dispatch]);
  const install = useCallback(async () => {
    if (now.current.phase !== 'ready') return;
    dispatch({ type: 'installStarted' });
    try {
      await installPendingUpdate();
      // The program ends on success; nothing follows.
    } catch (failure) {
      if (view.ended) return;
      dispatch({ type: 'installFailed', error: failureText(failure, INSTALL_FAILED_TEXT) });
    }
  }, [dispatch, view, now]);
  const retry = useCallback(() => void check(), [check]);

  return {
    phase: state.phase,
    update: heldUpdate(state),
    progress: progressOf(state),
    error: errorOf(state),
    showInstallPrompt: state.phase !== 'idle' && state.prompt,
    dismissInstallPrompt,
    openInstallPrompt,
    install,
    retry,
    checkNow: retry,
  };
}
