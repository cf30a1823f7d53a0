import { act, render, screen, within } from '../testing/render';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { apiError } from '../api/client';
import type { Channel, Group } from '../api/types';
import { fakeClient } from '../testing/fakeClient';
import { MessengerWorkspace } from './MessengerWorkspace';

vi.mock('../store/localDb', () => ({
  cacheMessages: vi.fn(async () => undefined),
  getCachedMessages: vi.fn(async () => []),
  loadDraft: vi.fn(async () => null),
  markChannelRead: vi.fn(async () => undefined),
  saveDraft: vi.fn(async () => undefined),
}));

// The voice view is a room of its own; here only which view is shown matters.
vi.mock('./VoiceChannelView', () => ({
  VoiceChannelView: ({ channel }: { channel: Channel }) => <div data-testid="voice-view">voice {channel.name}</div>,
}));

const hq: Group = { id: 1, name: 'Nimbo HQ', icon_url: null };
const club: Group = { id: 2, name: 'Club', icon_url: null };
const channels: Channel[] = [
  { id: 1, name: 'general', type: 'text' },
  { id: 2, name: 'Lounge', type: 'voice' },
  { id: 3, name: 'announcements', type: 'news' },
];

async function settle() {
  await act(async () => {
    for (let i = 0; i < 10; i += 1) await Promise.resolve();
  });
}

const buttons = () => within(screen.getByText('Channels').parentElement!).queryAllByRole('button');
const button = (name: string) => buttons().find((b) => b.textContent?.includes(name))!;
const pane = () => screen.getByText((_, el) => el?.tagName === 'SECTION').textContent;

function show(group: Group) {
  const api = fakeClient({ hold: 'all' });
  const view = render(<MessengerWorkspace api={api.client} group={group} />);
  return { api, view, showGroup: (next: Group) => view.rerender(<MessengerWorkspace api={api.client} group={next} />) };
}

afterEach(() => vi.clearAllMocks());

describe('channel list', () => {
  it('lists the group\'s channels in reply order with their marks; the pane asks for a channel', async () => {
    const { api } = show(hq);
    expect(api.getChannels).toHaveBeenCalledWith(1);
    api.last('getChannels').resolve(channels);
    await settle();
    expect(buttons().map((b) => b.textContent)).toEqual(['#general', '🎤Lounge', '#announcements']);
    expect(button('Lounge').querySelector('[aria-hidden="true"]')?.className).toBe('text-base opacity-80');
    expect(pane()).toBe('Select a channel');
    expect(buttons().every((b) => b.className.includes('hover:bg-white/10 text-slate-300'))).toBe(true);
  });

  it('a failure shows its message, or "Failed to load channels", above an empty list', async () => {
    const first = show(hq);
    first.api.last('getChannels').reject(apiError('Not a member of this group', 403));
    await settle();
    expect(screen.getByText('Not a member of this group').className).toBe('px-4 py-2 text-xs text-red-300');
    expect(buttons()).toEqual([]);
    first.view.unmount();

    const second = show(hq);
    second.api.last('getChannels').reject('nothing to say');
    await settle();
    expect(screen.getByText('Failed to load channels')).toBeInTheDocument();
    expect(pane()).toBe('Select a channel');
  });

  it('a group without channels shows only the heading', async () => {
    const { api, view } = show(hq);
    api.last('getChannels').resolve([]);
    await settle();
    expect(view.container.textContent).toBe('ChannelsSelect a channel');
  });

  it('a late answer for the group shown before is not applied', async () => {
    const { api, showGroup } = show(hq);
    const hqAnswer = api.last('getChannels');
    showGroup(club);
    const clubAnswer = api.last('getChannels');
    clubAnswer.resolve([{ id: 9, name: 'critique', type: 'text' }]);
    hqAnswer.resolve(channels);
    await settle();
    expect(buttons().map((b) => b.textContent)).toEqual(['#critique']);
  });
});

describe('workspace', () => {
  async function opened() {
    const shown = show(hq);
    shown.api.last('getChannels').resolve(channels);
    await settle();
    return shown;
  }

  it('opens a text view for text and unknown types, the voice view for voice, and marks the choice', async () => {
    const { api } = await opened();
    act(() => button('general').click());
    expect(screen.getByText('#general')).toBeInTheDocument();
    expect(button('general').className).toContain('bg-sky-500/25 text-white ring-1 ring-sky-400/30');
    expect(button('Lounge').className).toContain('hover:bg-white/10');
    // The choice shows at once (no animated change while the channel opens).
    expect(buttons().map((b) => b.className.split(' ').filter((name) => name.endsWith('transition')))).toEqual([[], ['hover:transition'], ['hover:transition']]);

    const textSocket = api.socket;
    act(() => button('Lounge').click());
    // The voice view's own file loads first; meanwhile the pane says what the view first says.
    expect(pane()).toBe('Connecting to voice…');
    expect((await screen.findByTestId('voice-view')).textContent).toBe('voice Lounge');
    expect(textSocket.closed).toBe(true);

    act(() => button('announcements').click());
    expect(screen.getByText('#announcements')).toBeInTheDocument();
    expect(screen.queryByTestId('voice-view')).toBeNull();
  });

  it('choosing the shown channel again changes nothing', async () => {
    const { api } = await opened();
    act(() => button('general').click());
    act(() => button('general').click());
    expect(api.connectWebSocket).toHaveBeenCalledTimes(1);
    expect(api.getMessages).toHaveBeenCalledTimes(1);
  });

  it('another group, or a new record of the same group, clears the selection', async () => {
    const { api, showGroup } = await opened();
    act(() => button('general').click());
    showGroup({ ...hq });
    expect(pane()).toBe('Select a channel');
    expect(api.socket.closed).toBe(true);

    showGroup(club);
    expect(buttons()).toEqual([]);
    expect(pane()).toBe('Select a channel');
    api.last('getChannels').resolve(channels);
    await settle();
    expect(buttons().some((b) => b.className.includes('bg-sky-500/25'))).toBe(false);
  });
});
