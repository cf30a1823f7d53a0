import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { advance, deferred, flush } from '../testing/fakeClient';
import * as updater from './updater';
import type { DownloadProgress, UpdateInfo } from './updater';
import { MIN_CHECKING_MS, progressFrom, UPDATE_CHECK_INTERVAL_MS, useAppUpdater } from './useAppUpdater';

vi.mock('./updater', () => ({
  checkForUpdate: vi.fn(),
  downloadPendingUpdate: vi.fn(),
  installPendingUpdate: vi.fn(),
  onUpdateDownloadProgress: vi.fn(),
}));

const check = vi.mocked(updater.checkForUpdate);
const download = vi.mocked(updater.downloadPendingUpdate);
const install = vi.mocked(updater.installPendingUpdate);
const listen = vi.mocked(updater.onUpdateDownloadProgress);

const UPDATE: UpdateInfo = { version: '0.3.0', currentVersion: '0.2.12', notes: 'Новое', date: null };
let emit: (payload: DownloadProgress) => void;
let unlisten: ReturnType<typeof vi.fn<() => void>>;

beforeEach(() => {
  vi.useFakeTimers();
  unlisten = vi.fn<() => void>();
  listen.mockImplementation(async (callback) => {
    emit = callback;
    return unlisten;
  });
  check.mockResolvedValue(null);
  download.mockResolvedValue(undefined);
  install.mockResolvedValue(undefined);
});

afterEach(() => {
  vi.useRealTimers();
  vi.clearAllMocks();
});

describe('progressFrom', () => {
  it.each<[DownloadProgress, number | null]>([
    [{ downloaded: 0, total: null, percent: 99.5 }, 100],
    [{ downloaded: 0, total: null, percent: 37.4 }, 37],
    [{ downloaded: 512, total: 1024, percent: null }, 50],
    [{ downloaded: 512, total: 0, percent: null }, null],
    [{ downloaded: 512, total: null, percent: null }, null],
  ])('%j → %j', (payload, progress) => {
    expect(progressFrom(payload)).toBe(progress);
  });
});

describe('useAppUpdater', () => {
  it('stays idle and asks nothing while disabled', async () => {
    const { result } = renderHook(() => useAppUpdater(false));
    await advance(UPDATE_CHECK_INTERVAL_MS * 2);
    expect(result.current.phase).toBe('idle');
    expect(check).not.toHaveBeenCalled();
  });

  it('checks at once and every ten minutes, showing "checking" for at least 450 ms', async () => {
    const { result } = renderHook(() => useAppUpdater(true));
    await flush();
    expect(check).toHaveBeenCalledTimes(1);
    expect(result.current.phase).toBe('checking');
    await advance(MIN_CHECKING_MS - 1);
    expect(result.current.phase).toBe('checking');
    await advance(1);
    expect(result.current.phase).toBe('idle');
    await advance(UPDATE_CHECK_INTERVAL_MS - MIN_CHECKING_MS);
    expect(check).toHaveBeenCalledTimes(2);
  });

  it('downloads a found update at once, follows its progress and offers the install', async () => {
    check.mockResolvedValue(UPDATE);
    const answer = deferred<void>();
    download.mockReturnValue(answer.promise);
    const { result } = renderHook(() => useAppUpdater(true));
    await advance(MIN_CHECKING_MS);
    expect(result.current.phase).toBe('downloading');
    expect(result.current.update).toEqual(UPDATE);
    act(() => emit({ downloaded: 10, total: 40, percent: 25 }));
    expect(result.current.progress).toBe(25);
    act(() => emit({ downloaded: 10, total: null, percent: null }));
    expect(result.current.progress).toBe(25);

    // A tick of the timer during the download does nothing.
    await advance(UPDATE_CHECK_INTERVAL_MS);
    expect(check).toHaveBeenCalledTimes(1);

    await act(async () => answer.resolve());
    expect(result.current).toMatchObject({ phase: 'ready', progress: 100, showInstallPrompt: true, error: null });
    expect(unlisten).toHaveBeenCalledTimes(1);

    // While an update waits, the timer's checks stay off.
    await advance(UPDATE_CHECK_INTERVAL_MS);
    expect(check).toHaveBeenCalledTimes(1);
    act(() => result.current.dismissInstallPrompt());
    expect(result.current.showInstallPrompt).toBe(false);
    act(() => result.current.openInstallPrompt());
    expect(result.current.showInstallPrompt).toBe(true);
  });

  it.each<[string, () => void, string]>([
    ['a check that the shell refuses', () => check.mockRejectedValue('error sending request'), 'Не удалось проверить обновления'],
    ['a check that fails with an error', () => check.mockRejectedValue(new Error('boom')), 'boom'],
    ['a refused download', () => { check.mockResolvedValue(UPDATE); download.mockRejectedValue('invalid signature'); }, 'Не удалось скачать обновление'],
    ['a refused subscription', () => { check.mockResolvedValue(UPDATE); listen.mockRejectedValue('not allowed'); }, 'Не удалось скачать обновление'],
  ])('%s shows the error phase with its text', async (_name, arrange, text) => {
    arrange();
    const { result } = renderHook(() => useAppUpdater(true));
    await advance(MIN_CHECKING_MS);
    expect(result.current.phase).toBe('error');
    expect(result.current.error).toBe(text);
    // A click on the indicator in "error" checks again at once.
    check.mockResolvedValue(null);
    act(() => result.current.retry());
    await advance(MIN_CHECKING_MS);
    expect(result.current.phase).toBe('idle');
    expect(result.current.error).toBeNull();
  });

  it('installs only in "ready"; a failed install returns to "ready" with the prompt and its text', async () => {
    const { result } = renderHook(() => useAppUpdater(true));
    await advance(MIN_CHECKING_MS);
    await act(async () => result.current.install());
    expect(install).not.toHaveBeenCalled();

    check.mockResolvedValue(UPDATE);
    act(() => result.current.checkNow());
    await advance(MIN_CHECKING_MS);
    expect(result.current.phase).toBe('ready');
    const answer = deferred<void>();
    install.mockReturnValue(answer.promise);
    let installing!: Promise<void>;
    act(() => {
      installing = result.current.install();
    });
    expect(result.current.phase).toBe('installing');
    await act(async () => {
      answer.reject('launch failed: no installer runner is set');
      await installing;
    });
    expect(result.current).toMatchObject({ phase: 'ready', error: 'Не удалось установить обновление', showInstallPrompt: true });
  });

  it('turning off clears everything at once and stops the timer', async () => {
    check.mockResolvedValue(UPDATE);
    const { result, rerender } = renderHook(({ on }) => useAppUpdater(on), { initialProps: { on: true } });
    await advance(MIN_CHECKING_MS);
    expect(result.current.phase).toBe('ready');
    rerender({ on: false });
    expect(result.current).toMatchObject({ phase: 'idle', update: null, progress: 0, error: null, showInstallPrompt: false });
    await advance(UPDATE_CHECK_INTERVAL_MS * 3);
    expect(check).toHaveBeenCalledTimes(1);
  });

  it('a download that ends after turning off leaves "ready" without an update; turning on fetches it again', async () => {
    check.mockResolvedValue(UPDATE);
    const first = deferred<void>();
    download.mockReturnValueOnce(first.promise);
    const { result, rerender } = renderHook(({ on }) => useAppUpdater(on), { initialProps: { on: true } });
    await advance(MIN_CHECKING_MS);
    expect(result.current.phase).toBe('downloading');
    rerender({ on: false });
    expect(result.current).toMatchObject({ phase: 'idle', update: null, showInstallPrompt: false });
    await act(async () => first.resolve());
    expect(result.current).toMatchObject({ phase: 'ready', update: null, showInstallPrompt: true });
    expect(unlisten).toHaveBeenCalledTimes(1);

    const second = deferred<void>();
    download.mockReturnValueOnce(second.promise);
    rerender({ on: true });
    await advance(MIN_CHECKING_MS);
    // The prompt asked for by the first download shows with the new one, but installs nothing yet.
    expect(result.current).toMatchObject({ phase: 'downloading', update: UPDATE, progress: 0, showInstallPrompt: true });
    await act(async () => result.current.install());
    expect(install).not.toHaveBeenCalled();
    await act(async () => second.resolve());
    expect(result.current).toMatchObject({ phase: 'ready', update: UPDATE, progress: 100, showInstallPrompt: true });
    expect(check).toHaveBeenCalledTimes(2);
  });
});

describe('useAppUpdater after the root is gone', () => {
  it('starts no download from a check that answers late', async () => {
    const answer = deferred<UpdateInfo | null>();
    check.mockReturnValue(answer.promise);
    const { result, unmount } = renderHook(() => useAppUpdater(true));
    await flush();
    const seen = result.current;
    unmount();
    await act(async () => {
      answer.resolve(UPDATE);
      await vi.advanceTimersByTimeAsync(MIN_CHECKING_MS);
    });
    expect(result.current).toBe(seen);
    expect(download).not.toHaveBeenCalled();
  });
});
