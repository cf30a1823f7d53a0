// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { Group, User } from '../api/types';
import { alice, jwt, profile } from '../testing/testRecords';
import { initialRootState, rootReducer, storageWrites, type RootEvent, type RootState, type SignedIn } from './rootState';

const group: Group = { id: 3, name: 'Дом', icon_url: null };

function inside(changes: Partial<SignedIn> = {}): SignedIn {
  return {
    face: 'signedIn',
    session: 1,
    token: 'tok',
    user: alice,
    group: null,
    autoSelect: false,
    requestedDm: null,
    unreachable: false,
    checking: false,
    readsAgain: 0,
    status: { confirmed: 'online', latest: 0, heard: 0, latestFailed: false },
    ...changes,
  };
}
const restoring = (user: User | null = alice, token = 'tok'): RootState => ({ face: 'restoring', session: 0, token, user });
const out: RootState = { face: 'signedOut', session: 2 };

describe('initialRootState', () => {
  it.each<[string | null, boolean, RootState['face']]>([
    ['tok', false, 'restoring'],
    ['tok', true, 'restoring'],
    ['', false, 'signedOut'],
    [null, false, 'signedOut'],
    [null, true, 'recovering'],
  ])('token %j, the copy decides %s, starts %s', (token, lost, face) => {
    expect(initialRootState(token, alice, lost).face).toBe(face);
  });
});

describe('rootReducer: the session', () => {
  it.each<[string, RootState, RootEvent, RootState]>([
    ['the check at start answers', restoring(), { type: 'checked', session: 0, from: 'start', profile: profile({ bio: 'new' }) }, { ...inside({ session: 0, user: { ...alice, bio: 'new' } }) }],
    ['the check at start, no user held: the token names it', restoring(null, jwt({ id: 9, login: 'bob' })), { type: 'checked', session: 0, from: 'start', profile: profile() }, inside({ session: 0, token: jwt({ id: 9, login: 'bob' }), user: { ...alice, id: 9 } })],
    ['the check at start, a token that names no user', restoring(null, 'junk'), { type: 'checked', session: 0, from: 'start', profile: profile() }, inside({ session: 0, token: 'junk', user: null, status: { confirmed: null, latest: 0, heard: 0, latestFailed: false } })],
    ['the check at start names no user', restoring(), { type: 'checked', session: 0, from: 'start', profile: profile({ login: '' }) }, inside({ session: 0, unreachable: true })],
    ['the check at start cannot reach the server', restoring(), { type: 'unreachable', session: 0, from: 'start' }, inside({ session: 0, unreachable: true })],
    ['the check at start is refused', restoring(), { type: 'refused', session: 0, from: 'start' }, { face: 'signedOut', session: 1 }],
    ['the copy of the remembered session is found', { face: 'recovering', session: 0 }, { type: 'recovered', found: { token: 'tok', user: alice } }, restoring()],
    ['no copy is found', { face: 'recovering', session: 0 }, { type: 'recovered', found: null }, { face: 'signedOut', session: 0 }],
    ['a copy found after a sign-in', inside(), { type: 'recovered', found: { token: 'old', user: alice } }, inside()],
    ['a sign-in starts clean', out, { type: 'authenticated', token: 'new', user: alice }, inside({ session: 3, token: 'new' })],
    ['log-out', inside({ group, autoSelect: true, requestedDm: 7 }), { type: 'loggedOut' }, { face: 'signedOut', session: 2 }],
    ['a refused check later', inside({ unreachable: true }), { type: 'refused', session: 1, from: 'again' }, { face: 'signedOut', session: 2 }],
    ['a refusal of an older session', inside({ session: 3 }), { type: 'refused', session: 1, from: 'again' }, inside({ session: 3 })],
    ['a later check cannot reach the server', inside({ checking: true }), { type: 'unreachable', session: 1, from: 'again' }, inside({ unreachable: true })],
    // A check at start asked twice (an effect run again): its second answer is not a later check's.
    ['an answer of the check at start once signed in', inside(), { type: 'checked', session: 1, from: 'start', profile: profile({ bio: 'b' }) }, inside()],
    ['a failure of the check at start once signed in', inside(), { type: 'unreachable', session: 1, from: 'start' }, inside()],
    ['a later check\'s answer while restoring', restoring(), { type: 'checked', session: 0, from: 'again', profile: profile() }, restoring()],
    ['a check again is sent', inside({ unreachable: true }), { type: 'checkSent', session: 1 }, inside({ unreachable: true, checking: true })],
    ['a check again of an older session is sent', inside({ session: 3 }), { type: 'checkSent', session: 1 }, inside({ session: 3 })],
    ['a later check answers the same profile: the failed reads and the rail read again', inside({ unreachable: true, checking: true }), { type: 'checked', session: 1, from: 'again', profile: profile() }, inside({ readsAgain: 1 })],
    ['a later check answers a changed profile', inside({ unreachable: true, checking: true }), { type: 'checked', session: 1, from: 'again', profile: profile({ status: 'dnd' }) }, inside({ readsAgain: 1, user: { ...alice, status: 'dnd' }, status: { confirmed: 'dnd', latest: 0, heard: 0, latestFailed: false } })],
    ['a later check names no user', inside(), { type: 'checked', session: 1, from: 'again', profile: profile({ login: '' }) }, inside({ unreachable: true })],
    ['an answer after log-out', out, { type: 'checked', session: 1, from: 'again', profile: profile() }, out],
    ['the refresh answers the same profile', inside(), { type: 'refreshed', session: 1, profile: profile() }, inside()],
    ['the refresh answers a changed profile', inside(), { type: 'refreshed', session: 1, profile: profile({ display_name: 'Al' }) }, inside({ user: { ...alice, display_name: 'Al' } })],
    ['the refresh of an older session', inside({ session: 3 }), { type: 'refreshed', session: 1, profile: profile({ display_name: 'Al' }) }, inside({ session: 3 })],
    ['the refresh without a user held', inside({ user: null }), { type: 'refreshed', session: 1, profile: profile() }, inside({ user: null })],
  ])('%s', (_name, state, event, next) => {
    expect(rootReducer(state, event)).toEqual(next);
  });
});

describe('rootReducer: navigation', () => {
  it.each<[string, RootState, RootEvent, RootState]>([
    ['start page "messenger"', inside(), { type: 'startPage', session: 1, page: 'messenger' }, inside({ autoSelect: true })],
    ['the start page of an older session', inside({ session: 3 }), { type: 'startPage', session: 1, page: 'messenger' }, inside({ session: 3 })],
    ['start page "home"', inside({ group, autoSelect: true }), { type: 'startPage', session: 1, page: 'home' }, inside()],
    ['a group from the rail', inside(), { type: 'groupSelected', group }, inside({ group })],
    ['going home', inside({ group, autoSelect: true, requestedDm: 7 }), { type: 'goHome' }, inside()],
    ['a conversation from the menu goes home and hands over its user', inside({ group, autoSelect: true }), { type: 'openDm', userId: 7 }, inside({ requestedDm: 7 })],
    ['the hub took the conversation', inside({ requestedDm: 7 }), { type: 'dmHandled' }, inside()],
    ['the hub changed the user', inside(), { type: 'userUpdated', user: { ...alice, status: 'idle' } }, inside({ user: { ...alice, status: 'idle' }, status: { confirmed: 'idle', latest: 0, heard: 0, latestFailed: false } })],
    ['navigation while signed out', out, { type: 'openDm', userId: 7 }, out],
  ])('%s', (_name, state, event, next) => {
    expect(rootReducer(state, event)).toEqual(next);
  });
});

describe('rootReducer: status changes', () => {
  const track = (latest: number, heard = 0, latestFailed = false, confirmed: User['status'] = 'online') => ({ confirmed, latest, heard, latestFailed });
  const as = (status: User['status']) => ({ ...alice, status });

  it.each<[string, RootState, RootEvent, RootState]>([
    ['a new status shows at once', inside(), { type: 'statusChosen', status: 'dnd' }, inside({ user: as('dnd'), status: track(1) })],
    ['the status already held', inside(), { type: 'statusChosen', status: 'online' }, inside()],
    ['no user', inside({ user: null }), { type: 'statusChosen', status: 'dnd' }, inside({ user: null })],
    ['the answer of the latest change', inside({ user: as('dnd'), status: track(1) }), { type: 'statusAnswered', session: 1, change: 1, answer: as('dnd') }, inside({ user: as('dnd'), status: track(1, 1, false, 'dnd') })],
    ['an earlier answer only tells what the server holds', inside({ user: as('idle'), status: track(2) }), { type: 'statusAnswered', session: 1, change: 1, answer: as('dnd') }, inside({ user: as('idle'), status: track(2, 1, false, 'dnd') })],
    ['an earlier answer after the latest failed is shown', inside({ user: as('online'), status: track(2, 0, true) }), { type: 'statusAnswered', session: 1, change: 1, answer: as('dnd') }, inside({ user: as('dnd'), status: track(2, 1, true, 'dnd') })],
    ['an answer older than one heard', inside({ user: as('idle'), status: track(3, 2, true, 'idle') }), { type: 'statusAnswered', session: 1, change: 1, answer: as('dnd') }, inside({ user: as('idle'), status: track(3, 2, true, 'idle') })],
    ['the latest change fails: the confirmed status returns', inside({ user: as('dnd'), status: track(1) }), { type: 'statusFailed', session: 1, change: 1 }, inside({ user: as('online'), status: track(1, 0, true) })],
    ['an earlier change fails', inside({ user: as('idle'), status: track(2) }), { type: 'statusFailed', session: 1, change: 1 }, inside({ user: as('idle'), status: track(2) })],
    ['an answer of an older session', inside({ session: 3, user: as('dnd'), status: track(1) }), { type: 'statusAnswered', session: 1, change: 1, answer: as('idle') }, inside({ session: 3, user: as('dnd'), status: track(1) })],
    ['an answer after log-out', out, { type: 'statusFailed', session: 1, change: 1 }, out],
  ])('%s', (_name, state, event, next) => {
    expect(rootReducer(state, event)).toEqual(next);
  });
});

describe('storageWrites', () => {
  function writes(state: RootState, event: RootEvent) {
    return storageWrites(state, rootReducer(state, event), event);
  }

  it.each<[string, RootState, RootEvent, { user: User | null; clear: boolean }]>([
    ['the check at start writes the merged user, changed or not', restoring(), { type: 'checked', session: 0, from: 'start', profile: profile() }, { user: alice, clear: false }],
    ['a copy found writes nothing: it was written back on reading', { face: 'recovering', session: 0 }, { type: 'recovered', found: { token: 'tok', user: alice } }, { user: null, clear: false }],
    ['no copy found clears nothing', { face: 'recovering', session: 0 }, { type: 'recovered', found: null }, { user: null, clear: false }],
    ['an unreachable server writes nothing', restoring(), { type: 'unreachable', session: 0, from: 'start' }, { user: null, clear: false }],
    ['a refusal clears the stored session', restoring(), { type: 'refused', session: 0, from: 'start' }, { user: null, clear: true }],
    ['log-out clears it', inside(), { type: 'loggedOut' }, { user: null, clear: true }],
    ['the sign-in screen stored its user itself', out, { type: 'authenticated', token: 't', user: alice }, { user: null, clear: false }],
    ['an unchanged refresh writes nothing', inside(), { type: 'refreshed', session: 1, profile: profile() }, { user: null, clear: false }],
    ['a changed refresh writes the user', inside(), { type: 'refreshed', session: 1, profile: profile({ bio: 'b' }) }, { user: { ...alice, bio: 'b' }, clear: false }],
    ['a chosen status is written at once', inside(), { type: 'statusChosen', status: 'dnd' }, { user: { ...alice, status: 'dnd' }, clear: false }],
    ['navigation writes nothing', inside(), { type: 'groupSelected', group }, { user: null, clear: false }],
  ])('%s', (_name, state, event, want) => {
    expect(writes(state, event)).toEqual(want);
  });
});
