import { useEffect, useRef, useState } from 'react';
import { useLatest } from '../shared/latest';
import { loadDraft, saveDraft } from '../store/localDb';

export const DRAFT_SAVE_DELAY_MS = 400;

interface PendingSave {
  timer: ReturnType<typeof setTimeout>;
  save: () => void;
}

export interface ChannelDraft {
  /** The composer's text. */
  text: string;
  /** The user changed the text: it is saved as the channel's draft DRAFT_SAVE_DELAY_MS after the last change. */
  change(text: string): void;
  /** The text was sent: the composer empties and the channel's draft is deleted. */
  clear(): void;
}

/**
 * The composer's text of one channel, kept as its draft in the local store:
 * read when the channel opens (a stored draft replaces what was typed
 * meanwhile), saved a while after the last change. At most one save is
 * pending; each change replaces it, and one still pending when the channel is
 * left is written at once, so that typing in the next channel can never drop
 * it. Store failures are not shown.
 */
export function useChannelDraft(channelId: number): ChannelDraft {
  const [text, setText] = useState('');
  const pending = useRef<PendingSave | null>(null);
  const read = useLatest(channelId);

  useEffect(() => {
    const answer = read.issue();
    loadDraft(channelId).then(
      (draft) => {
        answer.apply(() => {
          if (draft !== null && draft !== '') setText(draft);
        });
      },
      () => undefined,
    );
  }, [read, channelId]);

  useEffect(
    () => () => {
      const left = pending.current;
      if (!left) return;
      clearTimeout(left.timer);
      left.save();
    },
    [channelId],
  );

  const cancel = () => {
    if (pending.current) clearTimeout(pending.current.timer);
    pending.current = null;
  };

  return {
    text,
    change(next) {
      setText(next);
      cancel();
      const save = () => {
        pending.current = null;
        saveDraft(channelId, next).catch(() => undefined);
      };
      pending.current = { timer: setTimeout(save, DRAFT_SAVE_DELAY_MS), save };
    },
    clear() {
      cancel();
      setText('');
      saveDraft(channelId, '').catch(() => undefined);
    },
  };
}
