// A stand-in for the shell's page object, for the frame's tests.
import { vi } from 'vitest';
import type { ShellBridge, ShellEvent } from '../shell/bridge';

export interface FakeShell {
  invoke: ReturnType<typeof vi.fn>;
  emit(event: string, payload?: unknown): void;
  listeners(event: string): number;
  /** Answers of invoke by command name; a function is called with the args. */
  answers: Record<string, unknown>;
  remove(): void;
}

export function installFakeShell(): FakeShell {
  const handlers = new Map<string, Set<(e: ShellEvent) => void>>();
  const answers: Record<string, unknown> = {};
  const invoke = vi.fn((command: string, args: object) => {
    const answer = answers[command];
    if (answer instanceof Error) return Promise.reject(answer.message);
    return Promise.resolve(typeof answer === 'function' ? answer(args) : answer);
  });
  const listen = vi.fn((event: string, handler: (e: ShellEvent) => void) => {
    if (!handlers.has(event)) handlers.set(event, new Set());
    handlers.get(event)!.add(handler);
    return Promise.resolve(() => {
      handlers.get(event)!.delete(handler);
    });
  });
  const bridge: ShellBridge = { invoke, listen, windowLabel: 'main', apiBaseUrl: '' };
  window.__NIMBO_SHELL__ = bridge;
  return {
    invoke,
    answers,
    emit(event, payload) {
      for (const handler of handlers.get(event) ?? []) handler({ event, payload, id: 1 });
    },
    listeners: (event) => handlers.get(event)?.size ?? 0,
    remove() {
      delete window.__NIMBO_SHELL__;
    },
  };
}
