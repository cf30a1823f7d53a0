import { listenShellEvent, shellInvoke, type Unlisten } from '../shell/bridge';

// The page's side of the shell's update commands. Each command is called with
// an empty argument object; the shell's failures are plain texts.

/** What `check_for_update` answers about a newer version. */
export interface UpdateInfo {
  version: string;
  currentVersion: string;
  notes: string | null;
  date: string | null;
}

/** The payload of "app-update-download-progress", one per received chunk. */
export interface DownloadProgress {
  downloaded: number;
  total: number | null;
  percent: number | null;
}

export const DOWNLOAD_PROGRESS_EVENT = 'app-update-download-progress';

/** True only when the shell says its updater is set up; any failure is false. */
export async function isUpdaterConfigured(): Promise<boolean> {
  try {
    return (await shellInvoke<boolean>('updater_configured', {})) === true;
  } catch {
    return false;
  }
}

/** The update that the release feed offers, or null; null without a call when no updater is set up. */
export async function checkForUpdate(): Promise<UpdateInfo | null> {
  if (!(await isUpdaterConfigured())) return null;
  return shellInvoke<UpdateInfo | null>('check_for_update', {});
}

export async function downloadPendingUpdate(): Promise<void> {
  await shellInvoke('download_pending_update', {});
}

export async function installPendingUpdate(): Promise<void> {
  await shellInvoke('install_pending_update', {});
}

/** Follows the download's progress; resolves to the function that ends it. */
export function onUpdateDownloadProgress(callback: (progress: DownloadProgress) => void): Promise<Unlisten> {
  return listenShellEvent<DownloadProgress>(DOWNLOAD_PROGRESS_EVENT, (event) => callback(event.payload));
}
