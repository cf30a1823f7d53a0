import { lazy, Suspense, useCallback, useState } from 'react';
import type { ApiClient } from '../api/client';
import type { Channel, Group } from '../api/types';
import { ChannelList } from './ChannelList';
import { TextChannelView } from './TextChannelView';
import { VOICE_TEXTS } from './voiceTexts';

// The voice view brings the media library with it: a file of its own, loaded
// when a voice channel is first opened rather than at every start.
const VoiceChannelView = lazy(() => import('./VoiceChannelView').then((m) => ({ default: m.VoiceChannelView })));

/** While the voice view's file loads: what the view itself first shows. */
function VoiceViewLoading() {
  return <div className="flex flex-1 items-center justify-center text-slate-400">{VOICE_TEXTS.connecting}</div>;
}

export interface MessengerWorkspaceProps {
  api: ApiClient;
  group: Group;
}

interface Selection {
  group: Group;
  channel: Channel | null;
}

/** The selected group: its channel list beside the pane of the chosen channel. */
export function MessengerWorkspace({ api, group }: MessengerWorkspaceProps) {
  const [selection, setSelection] = useState<Selection>({ group, channel: null });
  // A selection made for another group record is not this group's.
  const selected = selection.group === group ? selection.channel : null;

  const select = useCallback(
    (channel: Channel | null) => {
      setSelection((previous) => {
        const same = previous.group === group;
        if (same && previous.channel === channel) return previous;
        if (same && channel && previous.channel && previous.channel.id === channel.id && previous.channel.type === channel.type) {
          return previous;
        }
        return { group, channel };
      });
    },
    [group],
  );

  return (
    <div className="flex h-full min-h-0 w-full gap-3 overflow-hidden">
      <aside className="nimbo-panel flex w-52 shrink-0 flex-col overflow-hidden">
        <ChannelList api={api} groupId={group.id} selectedId={selected?.id ?? null} onSelect={select} />
      </aside>
      <section className="nimbo-panel flex min-w-0 flex-1 flex-col overflow-hidden">
        {selected === null ? (
          <div className="flex flex-1 items-center justify-center text-slate-500">Select a channel</div>
        ) : selected.type === 'voice' ? (
          <Suspense fallback={<VoiceViewLoading />}>
            <VoiceChannelView api={api} channel={selected} />
          </Suspense>
        ) : (
          <TextChannelView api={api} channel={selected} />
        )}
      </section>
    </div>
  );
}
