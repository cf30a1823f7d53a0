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

/**
 * Writes batches of one channel's messages to the cache with at most one write
 * under way: what comes in meanwhile is written next, as one batch of at most
 * `limit` messages (the newest; a later copy of an id replaces the earlier
 * one). A store slower than the socket thus holds back one batch, not a queue
 * of them. Failures are ignored: the cache is best effort.
 */
export function createCacheWriter(write: (messages: ChannelMessage[]) => Promise<void>, limit: number) {
  const queued = new Map<number, ChannelMessage>();
  let writing = false;

  const next = () => {
    if (writing || queued.size === 0) return;
    const batch = [...queued.values()];
    queued.clear();
    writing = true;
    new Promise<void>((resolve) => resolve(write(batch)))
      .catch(() => undefined)
      .finally(() => {
        writing = false;
        next();
      });
  };

  return (messages: readonly ChannelMessage[]) => {
    for (const message of messages) {
      queued.delete(message.id);
      queued.set(message.id, message);
      if (queued.size > limit) queued.delete(queued.keys().next().value as number);
    }
    next();
  };
}
