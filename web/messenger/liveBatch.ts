import type { ChannelMessage } from '../api/types';

/**
 * Live messages taken in bursts: the messages that arrive within `delayMs` of
 * the first one are handed to `onBurst` together, in arrival order, so that a
 * busy channel costs one list update and one cache write per burst instead of
 * one per message. A message whose id is already waiting is dropped; of a
 * burst longer than `limit` only the newest `limit` are kept.
 */
export interface LiveBatch {
  add(message: ChannelMessage): void;
  has(id: number): boolean;
  /** Drops what is waiting; nothing is handed over after this. */
  stop(): void;
}

export function createLiveBatch(options: {
  delayMs: number;
  limit: number;
  onBurst: (messages: ChannelMessage[]) => void;
}): LiveBatch {
  const waiting = new Map<number, ChannelMessage>();
  let timer: ReturnType<typeof setTimeout> | null = null;
  let stopped = false;

  const flush = () => {
    timer = null;
    if (stopped || waiting.size === 0) return;
    const burst = [...waiting.values()];
    waiting.clear();
    options.onBurst(burst);
  };

  return {
    add(message) {
      if (stopped || waiting.has(message.id)) return;
      waiting.set(message.id, message);
      if (waiting.size > options.limit) waiting.delete(waiting.keys().next().value as number);
      timer ??= setTimeout(flush, options.delayMs);
    },
    has: (id) => waiting.has(id),
    stop() {
      stopped = true;
      if (timer !== null) clearTimeout(timer);
      timer = null;
      waiting.clear();
    },
  };
}
