import { useState, type Dispatch, type SetStateAction } from 'react';
import type { ApiClient } from '../../api/client';
import type { AccountProfile, User } from '../../api/types';
import { failureText } from '../../shared/failure';
import { readImageAsDataUrl } from '../image/imageTools';
import {
  dialogDrafts,
  dialogSave,
  nameDraftFor,
  nameToSave,
  withSavedFields,
} from './profileEdit';

/** What the crop dialog is to crop. */
export interface CropRequest {
  target: 'avatar' | 'banner';
  imageSrc: string;
}

export interface ProfileEditorOptions {
  user: User;
  api: ApiClient;
  profile: AccountProfile | null;
  setProfile: Dispatch<SetStateAction<AccountProfile | undefined>>;
  onUserUpdate: (user: User) => void;
}

/** The profile page's edits and their two dialogs; held by the hub, so moving between its pages keeps them. */
export function useProfileEditor({ user, api, profile, setProfile, onUserUpdate }: ProfileEditorOptions) {
  const [nameDraft, setNameDraft] = useState(() => nameDraftFor(user));
  const [nameFor, setNameFor] = useState(user);
  const [busy, setBusy] = useState(false);
  const [editError, setEditError] = useState<string | null>(null);
  const [dialogOpen, setDialogOpen] = useState(false);
  const [bioDraft, setBioDraft] = useState('');
  const [bannerDraft, setBannerDraft] = useState<string | null>(null);
  const [linkDraft, setLinkDraft] = useState('');
  const [cropRequest, setCropRequest] = useState<CropRequest | null>(null);

  // Each new user record puts its stored name into the field again.
  if (nameFor !== user) {
    setNameFor(user);
    setNameDraft(nameDraftFor(user));
  }

  const saveName = async () => {
    const value = nameToSave(nameDraft);
    if (value === user.display_name) return;
    setBusy(true);
    setEditError(null);
    try {
      const reply = await api.updateAccountProfile({ display_name: value });
      onUserUpdate(reply);
      setNameDraft(nameDraftFor(reply));
    } catch (failure) {
      setEditError(failureText(failure, 'Не удалось сохранить имя'));
    } finally {
      setBusy(false);
    }
  };

  const pickAvatar = async (file: File) => {
    setEditError(null);
    try {
      setCropRequest({ target: 'avatar', imageSrc: await readImageAsDataUrl(file) });
    } catch (failure) {
      setEditError(failureText(failure, 'Не удалось прочитать фото'));
    }
  };

  const uploadAvatar = async (dataUrl: string) => {
    setBusy(true);
    setEditError(null);
    try {
      onUserUpdate(await api.updateAccountProfile({ avatar_url: dataUrl }));
    } catch (failure) {
      setEditError(failureText(failure, 'Не удалось загрузить фото'));
    } finally {
      setBusy(false);
    }
  };

  /** The crop dialog's result; it never fails, so the dialog shows no upload error. */
  const confirmCrop = (dataUrl: string) => {
    const request = cropRequest;
    setCropRequest(null);
    if (request?.target === 'avatar') {
      void uploadAvatar(dataUrl);
    } else if (request?.target === 'banner') {
      setBannerDraft(dataUrl);
      setLinkDraft('');
    }
  };

  const openDialog = () => {
    const drafts = dialogDrafts(profile, user);
    setBioDraft(drafts.bio);
    setBannerDraft(drafts.banner);
    setLinkDraft(drafts.link);
    setEditError(null);
    setDialogOpen(true);
  };

  const chooseBanner = (banner: string | null) => {
    setBannerDraft(banner);
    setLinkDraft('');
  };

  const pickBanner = async (file: File) => {
    setEditError(null);
    try {
      setCropRequest({ target: 'banner', imageSrc: await readImageAsDataUrl(file) });
    } catch (failure) {
      setEditError(failureText(failure, 'Не удалось обработать баннер'));
    }
  };

  const saveDialog = async () => {
    const outcome = dialogSave({ bio: bioDraft, banner: bannerDraft, link: linkDraft }, profile, user);
    if (outcome.kind === 'invalid') {
      setEditError(outcome.error);
      return;
    }
    if (outcome.kind === 'unchanged') {
      setDialogOpen(false);
      return;
    }
    setBusy(true);
    setEditError(null);
    try {
      const reply = await api.updateAccountProfile(outcome.changes);
      onUserUpdate(reply);
      setProfile((loaded) => (loaded ? withSavedFields(loaded, reply) : loaded));
      setDialogOpen(false);
    } catch (failure) {
      setEditError(failureText(failure, 'Не удалось сохранить профиль'));
    } finally {
      setBusy(false);
    }
  };

  return {
    nameDraft,
    setNameDraft,
    busy,
    editError,
    dialogOpen,
    bioDraft,
    setBioDraft,
    bannerDraft,
    linkDraft,
    setLinkDraft,
    cropRequest,
    saveName,
    pickAvatar,
    confirmCrop,
    cancelCrop: () => setCropRequest(null),
    openDialog,
    closeDialog: () => setDialogOpen(false),
    chooseBanner,
    pickBanner,
    saveDialog,
  };
}

export type ProfileEditor = ReturnType<typeof useProfileEditor>;
