// The profile page's edits as one value: the name field, the profile dialog
// and its drafts, the picture being cropped, the one error line and whether a
// save is under way. The calls are the hook's (useProfileEditor.ts); what a
// save sends is decided in profileEdit.ts.

import type { User } from '../../api/types';
import type { Picture } from './pictures';
import { nameDraftFor, type DialogDrafts } from './profileEdit';

/** What the crop dialog is to crop. */
export interface CropRequest {
  target: Picture;
  imageSrc: string;
}

/** The three saves, each one call with the changes of its own fields. */
export type Save = 'name' | 'avatar' | 'profile';

/** A failed save's text when the failure has none of its own. */
export const SAVE_FAILURES: Record<Save, string> = {
  name: 'Не удалось сохранить имя',
  avatar: 'Не удалось загрузить фото',
  profile: 'Не удалось сохранить профиль',
};

export interface ProfileEditorState {
  /** The user record whose stored name the field was last filled from. */
  nameFor: User;
  nameDraft: string;
  /** A save is under way: the fields, pickers and buttons wait. */
  busy: boolean;
  /** The line shown in the hero, and in the dialog while it is open. */
  error: string | null;
  dialogOpen: boolean;
  /** The dialog's drafts; each opening fills them again, a closing keeps them. */
  drafts: DialogDrafts;
  crop: CropRequest | null;
}

export type ProfileEditorEvent =
  /** A new user record: its stored name fills the field again. */
  | { type: 'user'; user: User }
  | { type: 'nameChanged'; value: string }
  | { type: 'editStarted'; drafts: DialogDrafts }
  /** The dialog is closed: cancelled, or saved with nothing to send. */
  | { type: 'editClosed' }
  | { type: 'draftChanged'; field: 'bio' | 'link'; value: string }
  /** A preset or the default banner: a typed link gives way to it. */
  | { type: 'bannerChosen'; banner: string | null }
  /** A file was picked: the last error goes while it is read. */
  | { type: 'pictureChosen' }
  | { type: 'pictureRead'; picture: Picture; imageSrc: string }
  | { type: 'pictureRefused'; error: string }
  /** The crop's encoded picture: a banner becomes the draft (the avatar's upload is a save). */
  | { type: 'cropConfirmed'; dataUrl: string }
  | { type: 'cropCancelled' }
  /** The dialog's own check refused a save: nothing is sent. */
  | { type: 'saveRefused'; error: string }
  | { type: 'saveStarted' }
  | { type: 'saveAnswered'; save: Save; reply: User }
  | { type: 'saveFailed'; error: string };

export function initialProfileEditorState(user: User): ProfileEditorState {
  return {
    nameFor: user,
    nameDraft: nameDraftFor(user),
    busy: false,
    error: null,
    dialogOpen: false,
    drafts: { bio: '', banner: null, link: '' },
    crop: null,
  };
}

export function profileEditorReducer(state: ProfileEditorState, event: ProfileEditorEvent): ProfileEditorState {
  switch (event.type) {
    case 'user':
      return { ...state, nameFor: event.user, nameDraft: nameDraftFor(event.user) };
    case 'nameChanged':
      return { ...state, nameDraft: event.value };
    case 'editStarted':
      return { ...state, drafts: event.drafts, error: null, dialogOpen: true };
    case 'editClosed':
      return { ...state, dialogOpen: false };
    case 'draftChanged':
      return { ...state, drafts: { ...state.drafts, [event.field]: event.value } };
    case 'bannerChosen':
      return { ...state, drafts: { ...state.drafts, banner: event.banner, link: '' } };
    case 'pictureChosen':
      return { ...state, error: null };
    case 'pictureRead':
      return { ...state, crop: { target: event.picture, imageSrc: event.imageSrc } };
    case 'pictureRefused':
    case 'saveRefused':
      return { ...state, error: event.error };
    case 'cropConfirmed':
      if (state.crop?.target === 'banner') {
        return { ...state, crop: null, drafts: { ...state.drafts, banner: event.dataUrl, link: '' } };
      }
      return { ...state, crop: null };
    case 'cropCancelled':
      return { ...state, crop: null };
    case 'saveStarted':
      return { ...state, busy: true, error: null };
    case 'saveAnswered':
      if (event.save === 'name') return { ...state, busy: false, nameDraft: nameDraftFor(event.reply) };
      if (event.save === 'profile') return { ...state, busy: false, dialogOpen: false };
      return { ...state, busy: false };
    case 'saveFailed':
      return { ...state, busy: false, error: event.error };
  }
}
