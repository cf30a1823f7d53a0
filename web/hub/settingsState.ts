// The settings page's state as one value: the interface-only choices (nothing
// reads or stores them) and the password form with where its change stands.

export const MIN_PASSWORD_LENGTH = 6;

/** The first rule that the entered passwords break, or null when they may be sent. */
export function passwordChangeError(current: string, next: string, confirmation: string): string | null {
  if (current === '' || next === '') return 'Введите текущий и новый пароль';
  if (next.length < MIN_PASSWORD_LENGTH) return `Пароль: минимум ${MIN_PASSWORD_LENGTH} символов`;
  if (next !== confirmation) return 'Пароли не совпадают';
  return null;
}

/** The server's known failures of a password change, in the page's words; any other stays as it is. */
const PASSWORD_ERRORS: Record<string, string> = {
  Unauthorized: 'Требуется авторизация',
  'Invalid token': 'Сессия истекла — войдите снова',
  'Internal server error': 'Внутренняя ошибка сервера',
};

export function translatePasswordError(message: string): string {
  return Object.prototype.hasOwnProperty.call(PASSWORD_ERRORS, message) ? PASSWORD_ERRORS[message] : message;
}

export const PASSWORD_CHANGED_TEXT = 'Пароль успешно изменён';

export interface Preferences {
  newMessages: boolean;
  friendsActivity: boolean;
  mentions: boolean;
  showOnline: boolean;
  allowRequests: boolean;
  noiseSuppression: boolean;
  theme: string;
  language: string;
  micVolume: number;
  partnersVolume: number;
}

export type PasswordField = 'current' | 'next' | 'confirmation';

/** Where the password change stands: the line under the fields follows it. */
export type PasswordOutcome =
  | { phase: 'editing' }
  | { phase: 'sending' }
  | { phase: 'changed' }
  | { phase: 'error'; error: string };

export interface SettingsState {
  preferences: Preferences;
  passwords: Record<PasswordField, string>;
  outcome: PasswordOutcome;
}

export type SettingsEvent =
  | { [K in keyof Preferences]: { type: 'preference'; key: K; value: Preferences[K] } }[keyof Preferences]
  | { type: 'field'; field: PasswordField; value: string }
  | { type: 'submitted' }
  | { type: 'changed' }
  | { type: 'failed'; error: string };

const NO_PASSWORDS: SettingsState['passwords'] = { current: '', next: '', confirmation: '' };

/** The first state: the default choices, empty password fields. */
export function initialSettingsState(): SettingsState {
  return {
    preferences: {
      newMessages: true,
      friendsActivity: true,
      mentions: true,
      showOnline: true,
      allowRequests: true,
      noiseSuppression: true,
      theme: 'dark',
      language: 'ru',
      micVolume: 80,
      partnersVolume: 75,
    },
    passwords: NO_PASSWORDS,
    outcome: { phase: 'editing' },
  };
}

export function settingsReducer(state: SettingsState, event: SettingsEvent): SettingsState {
  switch (event.type) {
    case 'preference':
      return { ...state, preferences: { ...state.preferences, [event.key]: event.value } };
    case 'field':
      return { ...state, passwords: { ...state.passwords, [event.field]: event.value } };
    case 'submitted': {
      // Ignored while a change is under way; otherwise the last line goes and
      // the rules decide between an error and sending.
      if (state.outcome.phase === 'sending') return state;
      const { current, next, confirmation } = state.passwords;
      const error = passwordChangeError(current, next, confirmation);
      return { ...state, outcome: error === null ? { phase: 'sending' } : { phase: 'error', error } };
    }
    case 'changed':
      return { ...state, passwords: NO_PASSWORDS, outcome: { phase: 'changed' } };
    case 'failed':
      return { ...state, outcome: { phase: 'error', error: event.error } };
  }
}
