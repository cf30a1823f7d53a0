import type { UpdateInfo } from './updater';

// The update checker's state as one value per phase, and the one function that
// moves it on. The hook (useAppUpdater.ts) runs the shell's commands and sends
// what they answer here.
//
// The install prompt's switch outlives the phases that set it: a download that
// ends after the checker was turned off leaves "ready" with no update held and
// the prompt asked for, so the next download shows the prompt as soon as it
// names its update (the install button acting only once "ready" is back).

export type UpdatePhase = 'idle' | 'checking' | 'downloading' | 'ready' | 'installing' | 'error';

export type UpdaterState =
  | { phase: 'idle' }
  | { phase: 'checking'; update: UpdateInfo | null; prompt: boolean }
  | { phase: 'downloading'; update: UpdateInfo; progress: number; prompt: boolean }
  | { phase: 'ready'; update: UpdateInfo | null; prompt: boolean; error: string | null }
  | { phase: 'installing'; update: UpdateInfo | null; prompt: boolean }
  | { phase: 'error'; update: UpdateInfo | null; prompt: boolean; error: string };

export type UpdaterEvent =
  | { type: 'disabled' }
  | { type: 'checkStarted' }
  | { type: 'noUpdate' }
  | { type: 'checkFailed'; error: string }
  | { type: 'downloadStarted'; update: UpdateInfo }
  | { type: 'progress'; progress: number }
  | { type: 'downloaded' }
  | { type: 'downloadFailed'; error: string }
  | { type: 'installStarted' }
  | { type: 'installFailed'; error: string }
  | { type: 'promptOpened' }
  | { type: 'promptDismissed' };

// One value for every idle state (a state is never changed in place), so
// that turning off or an empty answer keeps an idle state as it is.
const IDLE: UpdaterState = { phase: 'idle' };

/** The first state: idle, nothing held. */
export function initialUpdaterState(): UpdaterState {
  return IDLE;
}

/** The update the state holds, or null. */
export function heldUpdate(state: UpdaterState): UpdateInfo | null {
  return state.phase === 'idle' ? null : state.update;
}

function promptOf(state: UpdaterState): boolean {
  return state.phase === 'idle' ? false : state.prompt;
}

/** Whether a check may start: not while downloading or installing, nor while "ready" holds an update. */
export function mayCheck(state: UpdaterState): boolean {
  if (state.phase === 'downloading' || state.phase === 'installing') return false;
  return !(state.phase === 'ready' && state.update !== null);
}

/** The percent that the ring shows for this state: the download's, 100 once it ended, else 0. */
export function progressOf(state: UpdaterState): number {
  if (state.phase === 'downloading') return state.progress;
  return state.phase === 'ready' || state.phase === 'installing' ? 100 : 0;
}

/** The message of the last failure, while the state carries one. */
export function errorOf(state: UpdaterState): string | null {
  return state.phase === 'error' || state.phase === 'ready' ? state.error : null;
}

export function updaterReducer(state: UpdaterState, event: UpdaterEvent): UpdaterState {
  const update = heldUpdate(state);
  const prompt = promptOf(state);
  switch (event.type) {
    case 'disabled':
    case 'noUpdate':
      return initialUpdaterState();
    case 'checkStarted':
      return mayCheck(state) ? { phase: 'checking', update, prompt } : state;
    case 'checkFailed':
    case 'downloadFailed':
      return { phase: 'error', update, prompt, error: event.error };
    case 'downloadStarted':
      return { phase: 'downloading', update: event.update, progress: 0, prompt };
    case 'progress':
      return state.phase === 'downloading' ? { ...state, progress: event.progress } : state;
    case 'downloaded':
      // A check that failed while the download ran keeps its message.
      return { phase: 'ready', update, prompt: true, error: errorOf(state) };
    case 'installStarted':
      return state.phase === 'ready' ? { phase: 'installing', update, prompt } : state;
    case 'installFailed':
      return { phase: 'ready', update, prompt: true, error: event.error };
    case 'promptOpened':
      return state.phase === 'ready' ? { ...state, prompt: true } : state;
    case 'promptDismissed':
      return state.phase === 'idle' ? state : { ...state, prompt: false };
  }
}
