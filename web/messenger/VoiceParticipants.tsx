import { useParticipants } from '@livekit/components-react';

/** Who is in the room (the user first) and who is speaking. */
export function VoiceParticipants() {
  const participants = useParticipants();
  return (
    <div className="grid grid-cols-2 gap-3 sm:grid-cols-3">
      {participants.map((participant) => (
        <div
          key={participant.identity}
          className="nimbo-panel px-4 py-3 text-sm text-white"
          data-speaking={participant.isSpeaking ? 'true' : 'false'}
        >
          <span className="mr-2">{participant.isSpeaking ? '🟢' : '⚪'}</span>
          {participant.name || participant.identity}
        </div>
      ))}
    </div>
  );
}
