import { act, render, screen } from '../testing/render';
import type { ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { apiError } from '../api/client';
import { fakeClient } from '../testing/fakeClient';
import { readFailedAgain } from '../shared/queries';
import { VOICE_TEXTS, VoiceChannelView, needsServerHint } from './VoiceChannelView';

// The media components stand in as a room whose callbacks the test calls, as
// the real room does on its connection and device events.
interface RoomProps {
  serverUrl: string;
  token: string;
  connect: boolean;
  audio: boolean;
  video: boolean;
  className: string;
  children: ReactNode;
  onConnected: () => void;
  onDisconnected: (reason?: number) => void;
  onError: (error: Error) => void;
  onMediaDeviceFailure: (failure?: string, kind?: string) => void;
}
const rooms = vi.hoisted(() => ({ mounted: [] as RoomProps[], unmounted: 0, participants: [] as object[] }));

vi.mock('@livekit/components-react', async () => {
  const { useEffect, useState } = await import('react');
  return {
    LiveKitRoom: (props: RoomProps) => {
      // Once per mount, as the real room connects once for unchanged settings.
      const [mounted] = useState(() => props);
      useEffect(() => {
        rooms.mounted.push(mounted);
        return () => {
          rooms.unmounted += 1;
        };
      }, [mounted]);
      return (
        <div className={props.className} data-testid="room">
          {props.children}
        </div>
      );
    },
    RoomAudioRenderer: () => <div data-testid="audio" />,
    ControlBar: ({ controls }: { controls: object }) => <div data-testid="controls">{JSON.stringify(controls)}</div>,
    useParticipants: () => rooms.participants,
  };
});

const lounge = { id: 2, name: 'Lounge' };
const stage = { id: 4, name: 'Stage' };
const token = { url: 'ws://media.test:7880', token: 'room-token', room_name: 'nimbo-channel-2' };
const room = () => rooms.mounted[rooms.mounted.length - 1];

async function settle() {
  await act(async () => {
    for (let i = 0; i < 10; i += 1) await Promise.resolve();
  });
}

function open(channel = lounge) {
  const api = fakeClient({ hold: 'all' });
  const view = render(<VoiceChannelView api={api.client} channel={channel} />);
  return { api, view, show: (next: typeof lounge) => view.rerender(<VoiceChannelView api={api.client} channel={next} />) };
}

async function joined() {
  const opened = open();
  opened.api.last('getVoiceToken').resolve(token);
  await settle();
  return opened;
}

beforeEach(() => {
  vi.stubGlobal('RTCPeerConnection', function RTCPeerConnection() {});
  rooms.mounted = [];
  rooms.unmounted = 0;
  rooms.participants = [
    { identity: 'alice', name: 'Alice', isSpeaking: false },
    { identity: 'bob', name: '', isSpeaking: true },
  ];
});
afterEach(() => vi.unstubAllGlobals());

describe('joining', () => {
  it('asks for the channel\'s token, then shows the room with the microphone on and the camera off', async () => {
    const { api } = open();
    expect(screen.getByText(VOICE_TEXTS.connecting)).toBeInTheDocument();
    expect(api.getVoiceToken).toHaveBeenCalledWith(2);
    api.last('getVoiceToken').resolve(token);
    await settle();
    expect(screen.getByText('🎤 Lounge')).toBeInTheDocument();
    expect(screen.getByText('Room: nimbo-channel-2')).toBeInTheDocument();
    expect(room()).toMatchObject({ serverUrl: token.url, token: 'room-token', connect: true, audio: true, video: false });
    expect(room().className).toBe('lk-room-container flex flex-1 flex-col p-4');
    expect(JSON.parse(screen.getByTestId('controls').textContent!)).toEqual({ camera: false, screenShare: false });
    const tiles = [...screen.getByTestId('room').querySelectorAll('.nimbo-panel')];
    expect(tiles.map((t) => t.textContent)).toEqual(['⚪Alice', '🟢bob']);
    expect(tiles[0].className).toBe('nimbo-panel px-4 py-3 text-sm text-white');
  });

  it.each<[string, unknown, string, boolean]>([
    ['a 503', apiError('HTTP 503', 503), 'HTTP 503', true],
    ['a message naming the media server', apiError('LiveKit is not configured on this server', 503), 'LiveKit is not configured on this server', true],
    ['another failure', apiError('Not a voice channel', 400), 'Not a voice channel', false],
    ['a failure without a message', 'nope', VOICE_TEXTS.unavailable, false],
  ])('%s shows the failure panel', async (_, failure, text, hint) => {
    const { api } = open();
    api.last('getVoiceToken').reject(failure);
    await settle();
    expect(screen.getByText('Lounge').className).toBe('text-lg text-white');
    expect(screen.getByRole('alert').textContent).toBe(text);
    expect(screen.queryByText(VOICE_TEXTS.hint) !== null).toBe(hint);
    expect(rooms.mounted).toHaveLength(0);
  });

  it('an empty token reply shows "Could not join voice"', async () => {
    const { api } = open();
    api.last('getVoiceToken').resolve(undefined);
    await settle();
    expect(screen.getByRole('alert').textContent).toBe(VOICE_TEXTS.couldNotJoin);
  });

  it('a token read that failed is read again when the server answers again, and its answer joins the room', async () => {
    const api = fakeClient({ hold: 'all' });
    const { queryClient } = render(<VoiceChannelView api={api.client} channel={lounge} />);
    api.last('getVoiceToken').reject(new TypeError('Failed to fetch'));
    await settle();
    expect(screen.getByRole('alert').textContent).toBe('Failed to fetch');

    act(() => void readFailedAgain(queryClient));
    expect(api.getVoiceToken).toHaveBeenCalledTimes(2);
    api.last('getVoiceToken').resolve(token);
    await settle();
    expect(screen.queryByRole('alert')).toBeNull();
    expect(screen.getByText('Room: nimbo-channel-2')).toBeInTheDocument();
    expect(rooms.mounted).toHaveLength(1);
  });

  it('a web view without WebRTC says so and asks for no token', () => {
    vi.stubGlobal('RTCPeerConnection', undefined);
    const { api } = open();
    expect(screen.getByRole('alert').textContent).toBe(VOICE_TEXTS.noWebRtc);
    expect(api.getVoiceToken).not.toHaveBeenCalled();
  });

  it('moving to another voice channel leaves the room before asking for the next token; a late reply is dropped', async () => {
    const { api, show } = await joined();
    show(stage);
    expect(rooms.unmounted).toBe(1);
    expect(api.getVoiceToken).toHaveBeenLastCalledWith(4);
    const stageCall = api.last('getVoiceToken');

    show(lounge);
    const loungeCall = api.last('getVoiceToken');
    loungeCall.resolve(token);
    stageCall.resolve({ ...token, room_name: 'nimbo-channel-4' });
    await settle();
    expect(screen.getByText('Room: nimbo-channel-2')).toBeInTheDocument();
    expect(rooms.mounted).toHaveLength(2);
  });
});

describe('in the room', () => {
  it('a media server that cannot be reached shows the failure, and joining again asks for a new token', async () => {
    const { api } = await joined();
    act(() => room().onError(Object.assign(new Error('could not establish signal connection'), { name: 'ConnectionError' })));
    expect(screen.getByRole('alert').textContent).toBe(`${VOICE_TEXTS.roomFailed}: could not establish signal connection`);
    expect(screen.queryByTestId('room')).toBeNull();
    act(() => screen.getByRole('button', { name: VOICE_TEXTS.joinAgain }).click());
    expect(api.getVoiceToken).toHaveBeenCalledTimes(2);
    api.last('getVoiceToken').resolve(token);
    await settle();
    expect(rooms.mounted).toHaveLength(2);
  });

  it.each([
    ['a refused microphone', () => room().onError(Object.assign(new Error('Permission denied'), { name: 'NotAllowedError' })), 'Permission denied'],
    ['a device failure event', () => room().onMediaDeviceFailure('NotFound', 'audioinput'), 'NotFound'],
  ])('%s is shown above the room, which stays', async (_, fail, detail) => {
    await joined();
    act(() => fail());
    expect(screen.getByRole('alert').textContent).toBe(`${VOICE_TEXTS.micFailed}: ${detail}`);
    expect(screen.getByTestId('room')).toBeInTheDocument();
  });

  it('a publish failure once connected is a microphone failure, not a lost room', async () => {
    await joined();
    act(() => room().onConnected());
    act(() => room().onError(new Error('publishing rejected')));
    expect(screen.getByRole('alert').textContent).toBe(`${VOICE_TEXTS.micFailed}: publishing rejected`);
    expect(screen.getByTestId('room')).toBeInTheDocument();
  });

  it.each([
    ['leaving', 1, VOICE_TEXTS.left],
    ['a dropped connection', 2, VOICE_TEXTS.dropped],
  ])('after %s the view says so and offers to join again', async (_, reason, text) => {
    const { api } = await joined();
    act(() => room().onConnected());
    act(() => room().onDisconnected(reason));
    expect(screen.getByRole('status').textContent).toBe(text);
    expect(rooms.unmounted).toBe(1);
    act(() => screen.getByRole('button', { name: VOICE_TEXTS.joinAgain }).click());
    expect(screen.getByText(VOICE_TEXTS.connecting)).toBeInTheDocument();
    api.last('getVoiceToken').resolve(token);
    await settle();
    expect(screen.getByText('🎤 Lounge')).toBeInTheDocument();
  });
});

describe('needsServerHint', () => {
  it.each([
    ['HTTP 503', true],
    ['livekit down', true],
    ['LIVEKIT', true],
    ['HTTP 502', false],
    ['Voice unavailable', false],
  ])('%s → %s', (message, expected) => {
    expect(needsServerHint(message)).toBe(expected);
  });
});
