import type { ChannelMessage } from '../api/types';
import type { StoreWrite } from './channelMessagesState';

export interface ChannelStore {
  cache(messages: ChannelMessage[]): Promise<void>;
  markRead(messageId: number): Promise<void>;
}

/**
 * Writes one channel's store steps with at most one write under way: what
 * comes in meanwhile is written next, as one batch of at most `limit`
 * messages (the newest; a later copy of an id replaces the earlier one) and
 * the latest read mark asked for. A store slower than the socket thus holds
 * back one batch, not a queue of them. A read mark is written after the batch
 * it came with was cached, never when that failed: the mark names a message
 * the cache holds. Failures are ignored: the cache is best effort.
 */
export function createStoreWriter(store: ChannelStore, limit: number): (write: StoreWrite) => void {
  const queued = new Map<number, ChannelMessage>();
  let readMark: number | null = null;
  let asked = false;
  let writing = false;

  const next = () => {
    if (writing || !asked) return;
    const batch = [...queued.values()];
    const mark = readMark;
    queued.clear();
    readMark = null;
    asked = false;
    writing = true;
    (async () => {
      await store.cache(batch);
      if (mark !== null) await store.markRead(mark);
    })()
      .catch(() => undefined)
      .finally(() => {
        writing = false;
        next();
      });
  };

  return (write) => {
    for (const message of write.messages) {
      queued.delete(message.id);
      queued.set(message.id, message);
      if (queued.size > limit) queued.delete(queued.keys().next().value as number);
    }
    if (write.readMark !== null) readMark = write.readMark;
    asked = true;
    next();
  };
}
