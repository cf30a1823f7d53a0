import { isDesktopShell } from '../shell/bridge';

/** The version this page was built with, shown outside the shell or when the shell does not answer. */
export const BUILT_IN_VERSION = '0.2.12';

/** The program's version from the shell; never rejects. */
export async function getAppVersion(): Promise<string> {
  if (!isDesktopShell()) return BUILT_IN_VERSION;
  try {
    const { readShellVersion } = await import('./shellVersion');
    const version = await readShellVersion();
    return typeof version === 'string' && version !== '' ? version : BUILT_IN_VERSION;
  } catch {
    return BUILT_IN_VERSION;
  }
}
