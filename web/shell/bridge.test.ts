import { afterEach, describe, expect, it, vi } from 'vitest';
import { currentShellWindow, isDesktopShell, listenShellEvent, shellInvoke, type ShellBridge } from './bridge';

function installShell(overrides: Partial<ShellBridge> = {}): ShellBridge {
  const shell: ShellBridge = {
    invoke: vi.fn(async () => null),
    listen: vi.fn(async () => () => undefined),
    windowLabel: 'main',
    apiBaseUrl: '',
    ...overrides,
  };
  window.__NIMBO_SHELL__ = shell;
  return shell;
}

afterEach(() => {
  delete window.__NIMBO_SHELL__;
});

describe('outside the shell', () => {
  it('is not the desktop shell and refuses every call with an Error', async () => {
    expect(isDesktopShell()).toBe(false);
    await expect(shellInvoke('plugin:app|version')).rejects.toBeInstanceOf(Error);
    await expect(listenShellEvent('window-resized', () => undefined)).rejects.toBeInstanceOf(Error);
    await expect(currentShellWindow().isMaximized()).rejects.toBeInstanceOf(Error);
  });
});

describe('inside the shell', () => {
  it('passes answers and plain-text refusals through unchanged', async () => {
    const shell = installShell({
      invoke: vi.fn(async (command: string) => {
        if (command === 'plugin:fs|write_file') throw 'Command plugin:fs|write_file not allowed by ACL';
        return '0.2.12';
      }),
    });
    expect(isDesktopShell()).toBe(true);
    await expect(shellInvoke('plugin:app|version')).resolves.toBe('0.2.12');
    expect(shell.invoke).toHaveBeenCalledWith('plugin:app|version', {});
    await expect(shellInvoke('plugin:fs|write_file', { path: 'x' })).rejects.toBe(
      'Command plugin:fs|write_file not allowed by ACL',
    );
  });

  it('drives its own window with one labelled command per operation', async () => {
    const shell = installShell({ windowLabel: 'side', invoke: vi.fn(async () => true) });
    const win = currentShellWindow();
    await win.minimize();
    await win.toggleMaximize();
    await win.internalToggleMaximize();
    await win.startDragging();
    await expect(win.isMaximized()).resolves.toBe(true);
    await win.close();
    expect(vi.mocked(shell.invoke).mock.calls).toEqual(
      ['minimize', 'toggle_maximize', 'internal_toggle_maximize', 'start_dragging', 'is_maximized', 'close'].map(
        (op) => [`plugin:window|${op}`, { label: 'side' }],
      ),
    );
  });

  it('hands the resized payload to the handler and resolves to the unsubscribe function', async () => {
    const unlisten = vi.fn();
    let deliver: ((e: { event: string; payload: unknown; id: number }) => void) | undefined;
    installShell({
      listen: vi.fn(async (_event, handler) => {
        deliver = handler;
        return unlisten;
      }),
    });
    const sizes: unknown[] = [];
    const stop = await currentShellWindow().onResized((size) => sizes.push(size));
    expect(vi.mocked(window.__NIMBO_SHELL__!.listen).mock.calls[0][0]).toBe('window-resized');
    deliver!({ event: 'window-resized', payload: { width: 900, height: 600 }, id: 3 });
    expect(sizes).toEqual([{ width: 900, height: 600 }]);
    stop();
    expect(unlisten).toHaveBeenCalledOnce();
  });
});
