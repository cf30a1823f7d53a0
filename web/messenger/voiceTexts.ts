// The voice view's texts, apart from the view itself: the workspace shows the
// first of them while the view's own file (with the media library) loads.
export const VOICE_TEXTS = {
  connecting: 'Connecting to voice…',
  unavailable: 'Voice unavailable',
  couldNotJoin: 'Could not join voice',
  hint: 'Set LIVEKIT_URL, LIVEKIT_API_KEY, and LIVEKIT_API_SECRET in .env',
  noWebRtc: 'Voice needs WebRTC, which this web view does not provide.',
  roomFailed: 'Could not connect to the voice server',
  micFailed: 'Microphone unavailable',
  left: 'You left the voice channel.',
  dropped: 'Disconnected from the voice channel.',
  joinAgain: 'Join again',
};
