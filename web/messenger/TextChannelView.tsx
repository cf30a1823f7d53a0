import type { KeyboardEvent } from 'react';
import type { ApiClient } from '../api/client';
import type { Channel } from '../api/types';
import { clientKey } from '../shared/queries';
import { MessageList } from './MessageList';
import { useChannelDraft } from './useChannelDraft';
import { MESSAGE_FAILURES, useChannelMessages } from './useChannelMessages';
import { useChannelSocket } from './useChannelSocket';

export const TEXTS = {
  offline: 'Offline — showing cached messages',
  ...MESSAGE_FAILURES,
  placeholder: 'Message…',
  send: 'Send',
};

export interface TextChannelViewProps {
  api: ApiClient;
  channel: Pick<Channel, 'id' | 'name'>;
}

/**
 * A text channel: its history (from the server, or from the local cache when
 * the server cannot be reached), live messages over the channel socket, and a
 * composer whose text is kept as the channel's draft. Moving to another
 * channel starts afresh: the view's inner part is keyed by client and channel.
 */
export function TextChannelView({ api, channel }: TextChannelViewProps) {
  return <TextChannel key={`${clientKey(api)}:${channel.id}`} api={api} channel={channel} />;
}

function TextChannel({ api, channel }: TextChannelViewProps) {
  const draft = useChannelDraft(channel.id);
  const { messages, offline, error, sending, send, live } = useChannelMessages(api, channel.id);
  useChannelSocket(api, channel.id, live);

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Enter' && !event.shiftKey && !event.nativeEvent.isComposing) {
      event.preventDefault();
      send(draft.text, draft.clear);
    }
  };

  return (
    <div className="flex min-h-0 flex-1 flex-col">
      <div className="border-b border-nimbo-border px-4 py-3">
        <div className="text-sm font-medium text-white">#{channel.name}</div>
        {offline && <div className="mt-1 text-xs text-amber-300/90">{TEXTS.offline}</div>}
      </div>
      {error !== null && (
        <div role="alert" className="mx-4 mt-2 rounded-lg border border-red-400/30 bg-red-500/10 px-3 py-2 text-xs text-red-200">
          {error}
        </div>
      )}
      <MessageList messages={messages} />
      <div className="border-t border-nimbo-border p-4">
        <div className="flex gap-2">
          <input
            className="nimbo-input flex-1"
            placeholder={TEXTS.placeholder}
            aria-label={TEXTS.placeholder}
            value={draft.text}
            onChange={(event) => draft.change(event.target.value)}
            onKeyDown={onKeyDown}
          />
          <button type="button" className="nimbo-btn-primary shrink-0" disabled={sending} onClick={() => send(draft.text, draft.clear)}>
            {TEXTS.send}
          </button>
        </div>
      </div>
    </div>
  );
}
