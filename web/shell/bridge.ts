// The page side of the desktop shell. Inside the shell, the shell's page script
// defines window.__NIMBO_SHELL__ on our own origin before any of our scripts
// run; in a plain browser it is absent and every call here refuses.

export interface ShellEvent<T = unknown> {
  event: string;
  payload: T;
  id: number;
}

export type Unlisten = () => void;

export interface ShellBridge {
  invoke(command: string, args: object): Promise<unknown>;
  listen(event: string, handler: (e: ShellEvent) => void): Promise<Unlisten>;
  windowLabel: string;
  apiBaseUrl: string;
}

declare global {
  interface Window {
    __NIMBO_SHELL__?: ShellBridge;
  }
}

export const NOT_IN_SHELL_MESSAGE = 'Nimbo desktop shell is not available';

function bridge(): ShellBridge | undefined {
  return typeof window === 'undefined' ? undefined : window.__NIMBO_SHELL__;
}

/** True exactly when the page runs inside the desktop shell. */
export function isDesktopShell(): boolean {
  return bridge() !== undefined;
}

/**
 * Runs a shell command. Resolves with its JSON answer; rejects with the
 * command's error value (a plain text) or, outside the shell, with an Error.
 */
export function shellInvoke<T = unknown>(command: string, args: object = {}): Promise<T> {
  const shell = bridge();
  if (!shell) return Promise.reject(new Error(NOT_IN_SHELL_MESSAGE));
  return shell.invoke(command, args) as Promise<T>;
}

/** Subscribes to a shell event (any target); resolves to the unsubscribe function. */
export function listenShellEvent<T = unknown>(
  event: string,
  handler: (e: ShellEvent<T>) => void,
): Promise<Unlisten> {
  const shell = bridge();
  if (!shell) return Promise.reject(new Error(NOT_IN_SHELL_MESSAGE));
  return shell.listen(event, handler as (e: ShellEvent) => void);
}

export interface WindowSize {
  width: number;
  height: number;
}

export interface ShellWindow {
  readonly label: string;
  minimize(): Promise<void>;
  toggleMaximize(): Promise<void>;
  /** The toggle that the shell's own drag handling uses on a double press. */
  internalToggleMaximize(): Promise<void>;
  close(): Promise<void>;
  isMaximized(): Promise<boolean>;
  startDragging(): Promise<void>;
  onResized(handler: (size: WindowSize) => void): Promise<Unlisten>;
}

const DEFAULT_WINDOW_LABEL = 'main';

/** The page's own window, named by the label that the shell hands to the page. */
export function currentShellWindow(): ShellWindow {
  const label = bridge()?.windowLabel || DEFAULT_WINDOW_LABEL;
  const call = <T = void>(op: string) => shellInvoke<T>(`plugin:window|${op}`, { label });
  return {
    label,
    minimize: () => call('minimize'),
    toggleMaximize: () => call('toggle_maximize'),
    internalToggleMaximize: () => call('internal_toggle_maximize'),
    close: () => call('close'),
    isMaximized: () => call<boolean>('is_maximized'),
    startDragging: () => call('start_dragging'),
    onResized: (handler) =>
      listenShellEvent<WindowSize>('window-resized', (e) => handler(e.payload)),
  };
}

/** The community-server address that the shell hands to the page, if any. */
export function shellApiBaseUrl(): string | undefined {
  return bridge()?.apiBaseUrl;
}
