import { useMutation } from '@tanstack/react-query';
import { useReducer, type Dispatch, type SetStateAction } from 'react';
import type { ApiClient } from '../../api/client';
import type { AccountProfile, AccountProfileChanges, User } from '../../api/types';
import { failureText } from '../../shared/failure';
import { readImageAsDataUrl } from '../image/imageTools';
import { PICTURES, type Picture } from './pictures';
import { dialogDrafts, dialogSave, nameToSave, withSavedFields } from './profileEdit';
import { initialProfileEditorState, profileEditorReducer, SAVE_FAILURES, type Save } from './profileEditorState';

export interface ProfileEditorOptions {
  user: User;
  api: ApiClient;
  profile: AccountProfile | null;
  setProfile: Dispatch<SetStateAction<AccountProfile | undefined>>;
  onUserUpdate: (user: User) => void;
}

/**
 * The profile page's edits (profileEditorState.ts) and their saves; held by
 * the hub, so moving between its pages keeps them. A save's reply goes to the
 * shown user, and a dialog save's to the loaded profile too.
 */
export function useProfileEditor({ user, api, profile, setProfile, onUserUpdate }: ProfileEditorOptions) {
  const [state, dispatch] = useReducer(profileEditorReducer, user, initialProfileEditorState);

  if (state.nameFor !== user) dispatch({ type: 'user', user });

  // A save's reply is what the server now holds: the shown user, and the loaded profile after a dialog save.
  const saving = useMutation({
    mutationFn: ({ changes }: { kind: Save; changes: AccountProfileChanges }) => api.updateAccountProfile(changes),
    onSuccess: (reply, { kind }) => {
      onUserUpdate(reply);
      if (kind === 'profile') setProfile((loaded) => (loaded ? withSavedFields(loaded, reply) : loaded));
      dispatch({ type: 'saveAnswered', save: kind, reply });
    },
    onError: (failure, { kind }) => dispatch({ type: 'saveFailed', error: failureText(failure, SAVE_FAILURES[kind]) }),
  });
  const save = async (kind: Save, changes: AccountProfileChanges) => {
    dispatch({ type: 'saveStarted' });
    await saving.mutateAsync({ kind, changes }).catch(() => undefined);
  };

  const saveName = async () => {
    const value = nameToSave(state.nameDraft);
    if (value === user.display_name) return;
    await save('name', { display_name: value });
  };

  /** A picked file of either picture: checked and read, then offered to the crop dialog. */
  const pickPicture = async (picture: Picture, file: File) => {
    dispatch({ type: 'pictureChosen' });
    try {
      dispatch({ type: 'pictureRead', picture, imageSrc: await readImageAsDataUrl(file) });
    } catch (failure) {
      dispatch({ type: 'pictureRefused', error: failureText(failure, PICTURES[picture].readFailure) });
    }
  };

  /** The crop dialog's result; it never fails, so the dialog shows no upload error. */
  const confirmCrop = (dataUrl: string) => {
    const target = state.crop?.target;
    dispatch({ type: 'cropConfirmed', dataUrl });
    if (target === 'avatar') void save('avatar', { avatar_url: dataUrl });
  };

  const saveDialog = async () => {
    const outcome = dialogSave(state.drafts, profile, user);
    if (outcome.kind === 'invalid') dispatch({ type: 'saveRefused', error: outcome.error });
    else if (outcome.kind === 'unchanged') dispatch({ type: 'editClosed' });
    else await save('profile', outcome.changes);
  };

  return {
    nameDraft: state.nameDraft,
    setNameDraft: (value: string) => dispatch({ type: 'nameChanged', value }),
    busy: state.busy,
    editError: state.error,
    dialogOpen: state.dialogOpen,
    bioDraft: state.drafts.bio,
    setBioDraft: (value: string) => dispatch({ type: 'draftChanged', field: 'bio', value }),
    bannerDraft: state.drafts.banner,
    linkDraft: state.drafts.link,
    setLinkDraft: (value: string) => dispatch({ type: 'draftChanged', field: 'link', value }),
    cropRequest: state.crop,
    saveName,
    pickPicture,
    confirmCrop,
    cancelCrop: () => dispatch({ type: 'cropCancelled' }),
    openDialog: () => dispatch({ type: 'editStarted', drafts: dialogDrafts(profile, user) }),
    closeDialog: () => dispatch({ type: 'editClosed' }),
    chooseBanner: (banner: string | null) => dispatch({ type: 'bannerChosen', banner }),
    saveDialog,
  };
}

export type ProfileEditor = ReturnType<typeof useProfileEditor>;
