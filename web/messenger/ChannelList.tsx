import { queryOptions, useQuery } from '@tanstack/react-query';
import { useEffect, useRef } from 'react';
import type { ApiClient } from '../api/client';
import type { Channel } from '../api/types';
import { failureText } from '../shared/failure';
import { clientKey, useShownFailure } from '../shared/queries';

export const LOAD_CHANNELS_FAILED = 'Failed to load channels';

export interface ChannelListProps {
  api: ApiClient;
  groupId: number;
  selectedId: number | null;
  onSelect: (channel: Channel | null) => void;
}

const NONE: Channel[] = [];

export const channelsOptions = (api: ApiClient, groupId: number) =>
  queryOptions({ queryKey: ['messenger', 'channels', clientKey(api), groupId], queryFn: () => api.getChannels(groupId) });

/** The channels of one group, loaded once each time the group is shown; a new group starts with an empty list. */
export function ChannelList({ api, groupId, selectedId, onSelect }: ChannelListProps) {
  const select = useRef(onSelect);
  useEffect(() => {
    select.current = onSelect;
  });
  useEffect(() => {
    select.current(null);
  }, [api, groupId]);

  const listing = useQuery(channelsOptions(api, groupId));
  const channels = listing.data ?? NONE;
  const { failed, failure } = useShownFailure(listing);
  const error = failed ? failureText(failure, LOAD_CHANNELS_FAILED) : null;

  return (
    <div className="flex flex-col overflow-hidden">
      <div className="border-b border-nimbo-border px-4 py-3 text-xs font-semibold uppercase tracking-wider text-slate-400">
        Channels
      </div>
      {error !== null && <div className="px-4 py-2 text-xs text-red-300">{error}</div>}
      <div className="flex-1 overflow-y-auto p-2">
        {channels.map((channel) => {
          const selected = channel.id === selectedId;
          return (
            <button
              key={channel.id}
              type="button"
              aria-pressed={selected}
              // A channel's selection shows at once: an animated change of the
              // two buttons would paint frames for its length while the
              // channel opens, and delay the opening by as much. Only the
              // pointer's arrival fades in.
              className={`mb-1 flex w-full items-center gap-2 rounded-xl px-3 py-2 text-left text-sm ${
                selected ? 'bg-sky-500/25 text-white ring-1 ring-sky-400/30' : 'hover:bg-white/10 text-slate-300 hover:transition'
              }`}
              onClick={() => onSelect(channel)}
            >
              <span aria-hidden="true" className="text-base opacity-80">
                {channel.type === 'voice' ? '🎤' : '#'}
              </span>
              <span className="truncate">{channel.name}</span>
            </button>
          );
        })}
      </div>
    </div>
  );
}
