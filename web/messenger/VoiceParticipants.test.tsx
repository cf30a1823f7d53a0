import { render } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { VoiceParticipants } from './VoiceParticipants';

const participants = vi.hoisted(() => ({ list: [] as object[] }));
vi.mock('@livekit/components-react', () => ({ useParticipants: () => participants.list }));

describe('VoiceParticipants', () => {
  it('one tile per participant in the room\'s order: the speaking mark, then the name or else the identity', () => {
    participants.list = [
      { identity: 'me', name: 'Me Myself', isSpeaking: false },
      { identity: 'bob-7', name: '', isSpeaking: true },
      { identity: 'carol', name: 'Carol', isSpeaking: false },
    ];
    const { container } = render(<VoiceParticipants />);
    const grid = container.firstElementChild!;
    expect(grid.className).toBe('grid grid-cols-2 gap-3 sm:grid-cols-3');
    expect([...grid.children].map((tile) => tile.textContent)).toEqual(['⚪Me Myself', '🟢bob-7', '⚪Carol']);
    expect([...grid.children].map((tile) => tile.getAttribute('data-speaking'))).toEqual(['false', 'true', 'false']);
    expect(grid.children[1].firstElementChild!.className).toBe('mr-2');
  });
});
