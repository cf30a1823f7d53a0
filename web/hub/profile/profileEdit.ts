// The rules of the profile's edits, apart from their views: what a save sends
// and when it sends nothing.
import type { AccountProfile, AccountProfileChanges, User } from '../../api/types';
import { userDisplayName } from '../../shared/userText';

export const BIO_MAX_LENGTH = 190;
export const DISPLAY_NAME_MAX_LENGTH = 64;
export const LINK_PREFIX_ERROR = 'Ссылка должна начинаться с http:// или https://';

export function isWebLink(text: string): boolean {
  return text.startsWith('http://') || text.startsWith('https://');
}

/** The name field's text for a user: the stored name, else the one made from the login. */
export function nameDraftFor(user: Pick<User, 'login' | 'display_name'>): string {
  return user.display_name ?? userDisplayName(user);
}

/** The display name a save sends: the trimmed field, null when empty. */
export function nameToSave(draft: string): string | null {
  const trimmed = draft.trim();
  return trimmed === '' ? null : trimmed;
}

/**
 * The biography a save sends: trimmed, null when empty, else its first 190
 * characters as the text field counts them (UTF-16 units), never ending in
 * half of a character.
 */
export function biographyToSave(draft: string): string | null {
  const trimmed = draft.trim();
  if (trimmed === '') return null;
  if (trimmed.length <= BIO_MAX_LENGTH) return trimmed;
  let cut = trimmed.slice(0, BIO_MAX_LENGTH);
  const last = cut.charCodeAt(cut.length - 1);
  if (last >= 0xd800 && last <= 0xdbff) cut = cut.slice(0, -1);
  return cut;
}

type Shown = Pick<User, 'bio' | 'banner_url'>;

/** The biography shown and compared: the loaded record's, else the user's. */
export function currentBio(profile: Shown | null, user: Shown): string | null {
  return profile?.bio ?? user.bio ?? null;
}

export function currentBanner(profile: Shown | null, user: Shown): string | null {
  return profile?.banner_url ?? user.banner_url ?? null;
}

export interface DialogDrafts {
  bio: string;
  banner: string | null;
  link: string;
}

/** The drafts the profile dialog opens with. */
export function dialogDrafts(profile: Shown | null, user: Shown): DialogDrafts {
  const banner = currentBanner(profile, user);
  return { bio: currentBio(profile, user) ?? '', banner, link: banner !== null && isWebLink(banner) ? banner : '' };
}

export type DialogSave =
  | { kind: 'invalid'; error: string }
  | { kind: 'unchanged' }
  | { kind: 'send'; changes: Required<Pick<AccountProfileChanges, 'bio' | 'banner_url'>> };

/** What saving the dialog does with its drafts. */
export function dialogSave(drafts: DialogDrafts, profile: Shown | null, user: Shown): DialogSave {
  let banner = drafts.banner;
  const link = drafts.link.trim();
  if (link !== '') {
    if (!isWebLink(link)) return { kind: 'invalid', error: LINK_PREFIX_ERROR };
    banner = link;
  }
  const bio = biographyToSave(drafts.bio);
  if (bio === currentBio(profile, user) && banner === currentBanner(profile, user)) return { kind: 'unchanged' };
  return { kind: 'send', changes: { bio, banner_url: banner } };
}

/** The loaded record after a dialog save: the reply's picture, name and texts. */
export function withSavedFields(profile: AccountProfile, reply: User): AccountProfile {
  return { ...profile, bio: reply.bio, banner_url: reply.banner_url, display_name: reply.display_name, avatar_url: reply.avatar_url };
}
