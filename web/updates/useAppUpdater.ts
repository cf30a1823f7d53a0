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
import { errorOf, heldUpdate, IDLE, mayCheck, progressOf, updaterReducer, type UpdatePhase } from './updaterState';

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
  const [state, send, now] = useSteppedReducer(updaterReducer, IDLE);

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
      send({ type: 'downloadStarted', update: info });
      let unlisten: (() => void) | null = null;
      try {
        unlisten = await onUpdateDownloadProgress((payload) => {
          const progress = progressFrom(payload);
          if (progress !== null && !view.ended) send({ type: 'progress', progress });
        });
        await downloadPendingUpdate();
        if (view.ended) return;
        send({ type: 'downloaded' });
      } catch (failure) {
        if (view.ended) return;
        send({ type: 'downloadFailed', error: failureText(failure, DOWNLOAD_FAILED_TEXT) });
      } finally {
        unlisten?.();
        downloadBusy.current = false;
      }
    },
    [send, view],
  );

  const check = useCallback(async () => {
    if (!enabledNow.current || downloadBusy.current) return;
    const start = now.current;
    if (!mayCheck(start)) return;
    send({ type: 'checkStarted' });
    const began = Date.now();
    try {
      const found = await checkForUpdate();
      const rest = MIN_CHECKING_MS - (Date.now() - began);
      if (rest > 0) await wait(rest);
      if (view.ended) return;
      if (found === null || found === undefined) {
        send({ type: 'noUpdate' });
        return;
      }
      // A check that began in "ready" (no update held then) stops when the
      // update held by now is the one it found.
      if (start.phase === 'ready' && heldUpdate(now.current)?.version === found.version) return;
      await download(found);
    } catch (failure) {
      if (view.ended) return;
      send({ type: 'checkFailed', error: failureText(failure, CHECK_FAILED_TEXT) });
    }
  }, [download, send, view, now]);

  useEffect(() => {
    if (!enabled) send({ type: 'disabled' });
  }, [enabled, send]);
  useInterval(() => void check(), enabled ? UPDATE_CHECK_INTERVAL_MS : null, { atStart: true });

  const dismissInstallPrompt = useCallback(() => send({ type: 'promptDismissed' }), [send]);
  const openInstallPrompt = useCallback(() => send({ type: 'promptOpened' }), [send]);
  const install = useCallback(async () => {
    if (now.current.phase !== 'ready') return;
    send({ type: 'installStarted' });
    try {
      await installPendingUpdate();
      // The program ends on success; nothing follows.
    } catch (failure) {
      if (view.ended) return;
      send({ type: 'installFailed', error: failureText(failure, INSTALL_FAILED_TEXT) });
    }
  }, [send, view, now]);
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
