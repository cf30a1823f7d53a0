import { memo, useRef } from 'react';
import type { KeyboardEvent } from 'react';
import type { ApiClient } from '../api/client';
import type { Channel, ChannelMessage } from '../api/types';
import { clientKey } from './clientKey';
import { useChannelDraft } from './useChannelDraft';
import { MESSAGE_FAILURES, useChannelMessages } from './useChannelMessages';
import { useChannelSocket } from './useChannelSocket';
import { useEndInView } from './useEndInView';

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
      <MessageArea messages={messages} />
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

let timeFormat: Intl.DateTimeFormat | null = null;

/** Date and time as the web view shows them in its default locale (as Date's toLocaleString does). */
export function formatMessageTime(createdAt: string): string {
  const time = new Date(createdAt);
  if (Number.isNaN(time.getTime())) return createdAt;
  timeFormat ??= new Intl.DateTimeFormat(undefined, {
    year: 'numeric',
    month: 'numeric',
    day: 'numeric',
    hour: 'numeric',
    minute: 'numeric',
    second: 'numeric',
  });
  return timeFormat.format(time);
}

/**
 * The height a row is taken to have until it is first laid out (messenger.css):
 * its header line and its body's lines at some hundred characters a line. Near
 * enough that a list of long texts shows few rows not yet laid out, so few are
 * laid out at once.
 */
export function estimatedRowHeight(body: string): number {
  return 22 + 20 * Math.max(1, Math.ceil(body.length / 100));
}

// One message; a burst renders only the rows it adds.
const MessageRow = memo(function MessageRow({ message }: { message: ChannelMessage }) {
  return (
    <div className="mb-3" data-message-row="" style={{ containIntrinsicSize: `auto ${estimatedRowHeight(message.body)}px` }}>
      <div className="flex items-baseline gap-2">
        <span className="text-sm font-medium text-sky-200">{message.user_login}</span>
        <span className="text-xs text-slate-500">{formatMessageTime(message.created_at)}</span>
      </div>
      <div className="mt-0.5 text-sm text-slate-200">{message.body}</div>
    </div>
  );
});

// The list re-renders only when the messages change, not on every key typed.
const MessageArea = memo(function MessageArea({ messages }: { messages: ChannelMessage[] }) {
  const area = useRef<HTMLDivElement>(null);
  useEndInView(area, messages);
  return (
    <div ref={area} className="flex-1 overflow-y-auto p-4" role="log" aria-label="Messages" data-message-list="">
      {messages.map((message) => (
        <MessageRow key={message.id} message={message} />
      ))}
      <div data-end-of-messages="" />
    </div>
  );
});
