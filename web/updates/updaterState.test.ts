// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { UpdateInfo } from './updater';
import { errorOf, heldUpdate, initialUpdaterState, mayCheck, progressOf, updaterReducer, type UpdaterEvent, type UpdaterState } from './updaterState';

const A: UpdateInfo = { version: '0.3.0', currentVersion: '0.2.12', notes: 'Новое', date: null };
const B: UpdateInfo = { version: '0.4.0', currentVersion: '0.2.12', notes: null, date: null };

const checking: UpdaterState = { phase: 'checking', update: null, prompt: false };
const downloading: UpdaterState = { phase: 'downloading', update: A, progress: 37, prompt: false };
const ready: UpdaterState = { phase: 'ready', update: A, prompt: true, error: null };
// A download that ended after the checker was turned off.
const readyEmpty: UpdaterState = { phase: 'ready', update: null, prompt: true, error: null };
const installing: UpdaterState = { phase: 'installing', update: A, prompt: true };
const failed: UpdaterState = { phase: 'error', update: A, prompt: false, error: 'Не удалось скачать обновление' };

describe('updaterReducer', () => {
  it.each<[string, UpdaterState, UpdaterEvent, UpdaterState]>([
    // Turning off and an empty answer clear everything, from any phase.
    ['off while ready', ready, { type: 'disabled' }, initialUpdaterState()],
    ['off while downloading', downloading, { type: 'disabled' }, initialUpdaterState()],
    ['no update while checking', { ...checking, update: A, prompt: true }, { type: 'noUpdate' }, initialUpdaterState()],

    // A check starts from idle, error, checking and ready without an update; it keeps the held update and the prompt.
    ['check from idle', initialUpdaterState(), { type: 'checkStarted' }, checking],
    ['check from error', failed, { type: 'checkStarted' }, { phase: 'checking', update: A, prompt: false }],
    ['check from ready without update', readyEmpty, { type: 'checkStarted' }, { phase: 'checking', update: null, prompt: true }],
    ['no check while ready holds one', ready, { type: 'checkStarted' }, ready],
    ['no check while downloading', downloading, { type: 'checkStarted' }, downloading],
    ['no check while installing', installing, { type: 'checkStarted' }, installing],
    ['check fails', checking, { type: 'checkFailed', error: 'boom' }, { phase: 'error', update: null, prompt: false, error: 'boom' }],

    // The download: progress only while it runs; its end asks for the prompt.
    ['download starts', checking, { type: 'downloadStarted', update: A }, { phase: 'downloading', update: A, progress: 0, prompt: false }],
    ['download keeps an asked prompt', { ...readyEmpty, phase: 'checking', update: null } as UpdaterState, { type: 'downloadStarted', update: B }, { phase: 'downloading', update: B, progress: 0, prompt: true }],
    ['progress', downloading, { type: 'progress', progress: 80 }, { ...downloading, progress: 80 }],
    ['progress after turning off', initialUpdaterState(), { type: 'progress', progress: 80 }, initialUpdaterState()],
    ['download ends', downloading, { type: 'downloaded' }, ready],
    ['download ends after turning off', initialUpdaterState(), { type: 'downloaded' }, readyEmpty],
    ['download ends after a failed overlapping check', { ...failed, error: 'Не удалось проверить обновления' }, { type: 'downloaded' }, { phase: 'ready', update: A, prompt: true, error: 'Не удалось проверить обновления' }],
    ['download fails', downloading, { type: 'downloadFailed', error: 'x' }, { phase: 'error', update: A, prompt: false, error: 'x' }],

    // The prompt opens only in ready; it closes anywhere.
    ['prompt opens in ready', { ...ready, prompt: false }, { type: 'promptOpened' }, ready],
    ['prompt does not open in error', failed, { type: 'promptOpened' }, failed],
    ['prompt does not open in idle', initialUpdaterState(), { type: 'promptOpened' }, initialUpdaterState()],
    ['prompt closes', ready, { type: 'promptDismissed' }, { ...ready, prompt: false }],
    ['prompt closes while downloading', { ...downloading, prompt: true }, { type: 'promptDismissed' }, downloading],
    ['prompt close in idle', initialUpdaterState(), { type: 'promptDismissed' }, initialUpdaterState()],

    // The install runs only from ready and falls back to it with the prompt and the text.
    ['install starts', { ...ready, error: 'old' }, { type: 'installStarted' }, installing],
    ['no install from error', failed, { type: 'installStarted' }, failed],
    ['no install from downloading', downloading, { type: 'installStarted' }, downloading],
    ['install fails', { ...installing, prompt: false }, { type: 'installFailed', error: 'Не удалось установить обновление' }, { ...ready, error: 'Не удалось установить обновление' }],
  ])('%s', (_name, state, event, next) => {
    expect(updaterReducer(state, event)).toEqual(next);
  });

  it('walks a whole update: check, download, ready, install refused, ready again', () => {
    const events: UpdaterEvent[] = [
      { type: 'checkStarted' },
      { type: 'downloadStarted', update: A },
      { type: 'progress', progress: 50 },
      { type: 'downloaded' },
      { type: 'promptDismissed' },
      { type: 'promptOpened' },
      { type: 'installStarted' },
      { type: 'installFailed', error: 'e' },
    ];
    expect(events.reduce(updaterReducer, initialUpdaterState())).toEqual({ phase: 'ready', update: A, prompt: true, error: 'e' });
  });
});

describe('what the hook returns of a state', () => {
  it.each<[UpdaterState, UpdateInfo | null, number, string | null, boolean]>([
    [initialUpdaterState(), null, 0, null, true],
    [checking, null, 0, null, true],
    [downloading, A, 37, null, false],
    [ready, A, 100, null, false],
    [readyEmpty, null, 100, null, true],
    [{ ...ready, error: 'e' }, A, 100, 'e', false],
    [installing, A, 100, null, false],
    [failed, A, 0, 'Не удалось скачать обновление', true],
  ])('%j', (state, update, progress, error, checks) => {
    expect([heldUpdate(state), progressOf(state), errorOf(state), mayCheck(state)]).toEqual([update, progress, error, checks]);
  });
});
