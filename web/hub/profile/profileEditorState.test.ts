// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { ME } from '../../testing/fakeClient';
import { initialProfileEditorState, profileEditorReducer, type ProfileEditorEvent, type ProfileEditorState } from './profileEditorState';

const start = initialProfileEditorState(ME);
const drafts = { bio: 'о себе', banner: 'preset:ocean', link: '' };
const editing: ProfileEditorState = { ...start, dialogOpen: true, drafts: { bio: 'о себе', banner: null, link: 'https://a/b.png' } };
const saving: ProfileEditorState = { ...editing, busy: true };
const shownError: ProfileEditorState = { ...start, error: 'Выберите изображение' };
const bannerCrop: ProfileEditorState = { ...editing, crop: { target: 'banner', imageSrc: 'data:image/png;base64,B' } };
const avatarCrop: ProfileEditorState = { ...start, crop: { target: 'avatar', imageSrc: 'data:image/png;base64,A' } };

describe('profileEditorReducer', () => {
  it.each<[string, ProfileEditorState, ProfileEditorEvent, Partial<ProfileEditorState>]>([
    // The name field: a new user record fills it again, whatever was typed.
    ['a new record with a stored name', { ...start, nameDraft: 'набрано' }, { type: 'user', user: { ...ME, display_name: 'Алиса М.' } }, { nameFor: { ...ME, display_name: 'Алиса М.' }, nameDraft: 'Алиса М.' }],
    ['a new record without one takes the login’s name', start, { type: 'user', user: { ...ME, display_name: null } }, { nameFor: { ...ME, display_name: null }, nameDraft: 'Alice' }],
    ['typing keeps the error shown', shownError, { type: 'nameChanged', value: 'Новое' }, { nameDraft: 'Новое' }],

    // The dialog: an opening takes fresh drafts and clears the error; a closing keeps both.
    ['opening', { ...shownError, drafts: editing.drafts }, { type: 'editStarted', drafts }, { dialogOpen: true, drafts, error: null }],
    ['closing', { ...editing, error: 'Ссылка должна начинаться с http:// или https://' }, { type: 'editClosed' }, { dialogOpen: false }],
    ['the biography', editing, { type: 'draftChanged', field: 'bio', value: 'новое' }, { drafts: { ...editing.drafts, bio: 'новое' } }],
    ['the link', editing, { type: 'draftChanged', field: 'link', value: 'https://c/d.png' }, { drafts: { ...editing.drafts, link: 'https://c/d.png' } }],
    ['a preset empties the link', editing, { type: 'bannerChosen', banner: 'preset:sunset' }, { drafts: { bio: 'о себе', banner: 'preset:sunset', link: '' } }],
    ['the default banner empties it too', { ...editing, drafts: drafts }, { type: 'bannerChosen', banner: null }, { drafts: { bio: 'о себе', banner: null, link: '' } }],

    // A picture: picked, read or refused, then cropped.
    ['a picked file clears the error', shownError, { type: 'pictureChosen' }, { error: null }],
    ['a read file opens its crop', start, { type: 'pictureRead', picture: 'banner', imageSrc: 'data:image/png;base64,B' }, { crop: { target: 'banner', imageSrc: 'data:image/png;base64,B' } }],
    ['a refused file shows why, no crop', start, { type: 'pictureRefused', error: 'Выберите изображение' }, { error: 'Выберите изображение' }],
    ['a cropped banner becomes the draft and empties the link', bannerCrop, { type: 'cropConfirmed', dataUrl: 'data:image/jpeg;base64,X' }, { crop: null, drafts: { bio: 'о себе', banner: 'data:image/jpeg;base64,X', link: '' } }],
    ['a cropped avatar leaves the drafts', { ...avatarCrop, drafts }, { type: 'cropConfirmed', dataUrl: 'data:image/jpeg;base64,X' }, { crop: null }],
    ['a cancelled crop changes nothing else', bannerCrop, { type: 'cropCancelled' }, { crop: null }],

    // A save: one at a time, its reply or its failure.
    ['a refused dialog save stays open, nothing under way', editing, { type: 'saveRefused', error: 'Ссылка должна начинаться с http:// или https://' }, { error: 'Ссылка должна начинаться с http:// или https://' }],
    ['a save clears the error', { ...editing, error: 'HTTP 500' }, { type: 'saveStarted' }, { busy: true, error: null }],
    ['a saved name fills the field from the reply', { ...saving, nameDraft: ' Алиса М. ' }, { type: 'saveAnswered', save: 'name', reply: { ...ME, display_name: 'Алиса М.' } }, { busy: false, nameDraft: 'Алиса М.' }],
    ['a name saved as none shows the login’s name', { ...saving, nameDraft: '   ' }, { type: 'saveAnswered', save: 'name', reply: { ...ME, display_name: null } }, { busy: false, nameDraft: 'Alice' }],
    ['a saved avatar leaves the dialog as it was', saving, { type: 'saveAnswered', save: 'avatar', reply: ME }, { busy: false }],
    ['a saved profile closes the dialog', saving, { type: 'saveAnswered', save: 'profile', reply: ME }, { busy: false, dialogOpen: false }],
    ['a saved profile keeps a dialog closed while saving closed', { ...saving, dialogOpen: false }, { type: 'saveAnswered', save: 'profile', reply: ME }, { busy: false }],
    ['a failure keeps the dialog and its drafts', saving, { type: 'saveFailed', error: 'bio must be at most 190 characters' }, { busy: false, error: 'bio must be at most 190 characters' }],
  ])('%s', (_name, before, event, changed) => {
    expect(profileEditorReducer(before, event)).toEqual({ ...before, ...changed });
  });
});
