// Records of the community server, as the page reads them. Ids are numbers,
// times ISO-8601 texts.

/** The four statuses, in the order the status picker lists them. */
export const USER_STATUSES = ['online', 'idle', 'dnd', 'invisible'] as const;
export type UserStatus = (typeof USER_STATUSES)[number];

/** One of the four statuses; any other value reads as "online". */
export function normalizeStatus(value: unknown): UserStatus {
  return USER_STATUSES.includes(value as UserStatus) ? (value as UserStatus) : 'online';
}

export interface User {
  id: number;
  login: string;
  display_name: string | null;
  avatar_url: string | null;
  banner_url: string | null;
  bio: string | null;
  status: UserStatus;
}

export interface AuthReply {
  token: string;
  user: User;
}

export interface Achievement {
  id: number | string;
  icon: string;
  title: string;
  description: string;
  unlocked_at: string | null;
}

/** The profile read: the user's own fields (its id is not read) and the account's figures. */
export interface AccountProfile extends Omit<User, 'id'> {
  registered_at: string;
  messages_sent: number;
  friends_count: number;
  achievements: Achievement[];
}

export interface Group {
  id: number;
  name: string;
  icon_url: string | null;
}

export interface Channel {
  id: number;
  name: string;
  /** "text" or "voice"; anything but "voice" is a text channel. */
  type: string;
}

export interface ChannelMessage {
  id: number;
  channel_id: number;
  user_id: number | null;
  user_login: string | null;
  body: string;
  created_at: string;
}

export interface DirectMessage {
  id: number;
  from_user_id: number;
  body: string;
  created_at: string;
}

export interface Friend {
  id: number;
  login: string;
  display_name: string | null;
  avatar_url: string | null;
  status: UserStatus;
  is_online: boolean;
  last_seen_at: string | null;
}

export interface FriendRequest {
  from_user_id: number;
  user: Friend;
}

export interface FriendRequestReply {
  accepted: boolean;
}

export interface DmConversation {
  /**
   * `status` is the text the server gave, any text (a status the page does not
   * know shows a dot without a colour of its own); it is left out when the
   * server gives none, and the menu then shows no status.
   */
  friend: Pick<Friend, 'id' | 'login' | 'display_name' | 'avatar_url'> & { status?: string };
  last_message: Pick<DirectMessage, 'id' | 'body' | 'created_at'>;
  unread_count?: number;
}

export interface UnreadCount {
  count: number;
}

export interface NotificationMetadata {
  actor_user_id?: number;
  actor_login?: string;
  actor_display_name?: string | null;
  actor_avatar_url?: string | null;
  [key: string]: unknown;
}

export interface Notification {
  id: number;
  /** "friend_request_received", "friend_request_accepted" or another kind. */
  type: string;
  title: string;
  body: string;
  created_at: string;
  read_at?: string | null;
  metadata?: NotificationMetadata | null;
}

export interface VoiceToken {
  url: string;
  token: string;
  room_name: string;
}

export interface ApiErrorBody {
  error: string;
}

/** Fields that updateAccountProfile may change. */
export interface AccountProfileChanges {
  display_name?: string | null;
  avatar_url?: string;
  bio?: string | null;
  banner_url?: string | null;
  status?: UserStatus;
}

export interface FriendRequestBody {
  user_id: number;
}

/** A frame of the channel socket, either way. */
export type SocketFrame =
  | { type: 'subscribe'; channel_id: number }
  | { type: 'unsubscribe'; channel_id: number }
  | { type: 'message:new'; payload: ChannelMessage };
