// Loaded on demand, as a file of its own, when the account menu first asks
// for the program's version.
import { shellInvoke } from '../shell/bridge';

export function readShellVersion(): Promise<unknown> {
  return shellInvoke('plugin:app|version', {});
}
