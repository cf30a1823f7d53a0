// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';
import { message } from '../testing/fakeClient';
import type { ChannelMessage } from '../api/types';
import { createStoreWriter } from './storeWriter';

async function settle() {
  for (let i = 0; i < 10; i += 1) await Promise.resolve();
}

function store() {
  const log: string[] = [];
  const pending: { resolve: () => void; reject: (e: unknown) => void }[] = [];
  return {
    log,
    pending,
    cache: vi.fn((batch: ChannelMessage[]) => {
      log.push(`cache ${batch.map((m) => m.id).join(',')}`);
      return new Promise<void>((resolve, reject) => pending.push({ resolve, reject }));
    }),
    markRead: vi.fn(async (id: number) => {
      log.push(`mark ${id}`);
    }),
  };
}

describe('createStoreWriter', () => {
  it('writes one step at a time: what comes meanwhile goes next as one batch with the latest mark, after its batch', async () => {
    const s = store();
    const write = createStoreWriter(s, 3);
    write({ messages: [message(1), message(2)], readMark: 2 });
    write({ messages: [message(3), message(4, 1, 'first copy')], readMark: 4 });
    write({ messages: [message(5), message(4, 1, 'second copy'), message(6)], readMark: null });
    write({ messages: [], readMark: 7 });
    expect(s.log).toEqual(['cache 1,2']);
    s.pending[0].resolve();
    await settle();
    // At most 3 of the newest; the later copy of 4 is the one kept.
    expect(s.log).toEqual(['cache 1,2', 'mark 2', 'cache 5,4,6']);
    expect(s.cache.mock.calls[1][0][1].body).toBe('second copy');
    s.pending[1].resolve();
    await settle();
    expect(s.log).toEqual(['cache 1,2', 'mark 2', 'cache 5,4,6', 'mark 7']);
  });

  it('a batch that fails moves no mark, and the writer goes on with the next', async () => {
    const s = store();
    const write = createStoreWriter(s, 10);
    write({ messages: [message(1)], readMark: 1 });
    write({ messages: [message(2)], readMark: 2 });
    s.pending[0].reject(new Error('database or disk is full'));
    await settle();
    s.pending[1].resolve();
    await settle();
    expect(s.log).toEqual(['cache 1', 'cache 2', 'mark 2']);
  });

  it('writes a batch of long texts in calls of at most the bound, and marks it read once all were cached', async () => {
    const s = store();
    // Bodies of 40 characters with a login of 5 and a time of 24: 69 a message.
    const long = (id: number) => message(id, 1, 'x'.repeat(40));
    const write = createStoreWriter(s, 10, 150);
    write({ messages: [1, 2, 3, 4, 5].map(long), readMark: 5 });
    for (let call = 0; call < 3; call += 1) {
      s.pending[call].resolve();
      await settle();
    }
    expect(s.log).toEqual(['cache 1,2', 'cache 3,4', 'cache 5', 'mark 5']);

    // A call that fails: the others still go, the mark does not.
    write({ messages: [6, 7, 8].map(long), readMark: 8 });
    s.pending[3].reject(new Error('database or disk is full'));
    await settle();
    s.pending[4].resolve();
    await settle();
    expect(s.log.slice(4)).toEqual(['cache 6,7', 'cache 8']);
  });
});
