import type { ChannelMessage } from '../api/types';
import type { StoreWrite } from './channelMessagesState';

export interface ChannelStore {
  cache(messages: ChannelMessage[]): Promise<void>;
  markRead(messageId: number): Promise<void>;
}

/**
 * The most text (bodies, logins and times, in UTF-16 units) that one cache
 * call carries: a batch of long messages goes as several calls, one after
 * another, so that no single step of the page (turning the rows into the
 * statement's text and handing it to the shell) holds it for long.
 */
export const MAX_CACHE_CALL_CHARS = 256 * 1024;

/** The batch in runs of at most maxChars of text (a longer message alone); an empty batch is one empty run. */
function runsOf(batch: ChannelMessage[], maxChars: number): ChannelMessage[][] {
  const runs: ChannelMessage[][] = [];
  let run: ChannelMessage[] = [];
  let chars = 0;
  for (const message of batch) {
    const size = message.body.length + (message.user_login?.length ?? 0) + message.created_at.length;
    if (run.length > 0 && chars + size > maxChars) {
      runs.push(run);
      run = [];
      chars = 0;
    }
    run.push(message);
    chars += size;
  }
  if (run.length > 0 || runs.length === 0) runs.push(run);
  return runs;
}

/**
 * Writes one channel's store steps with at most one write under way: what
 * comes in meanwhile is written next, as one batch of at most `limit`
 * messages (the newest; a later copy of an id replaces the earlier one) and
 * the latest read mark asked for. A store slower than the socket thus holds
 * back one batch, not a queue of them. A batch goes in calls of at most
 * maxChars of text each. A read mark is written after the batch it came with
 * was cached, never when a call of it failed: the mark names a message the
 * cache holds. Failures are ignored: the cache is best effort.
 */
export function createStoreWriter(store: ChannelStore, limit: number, maxChars = MAX_CACHE_CALL_CHARS): (write: StoreWrite) => void {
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
      let cached = true;
      for (const run of runsOf(batch, maxChars)) {
        await store.cache(run).catch(() => {
          cached = false;
        });
      }
      if (cached && mark !== null) await store.markRead(mark);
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
