// The sign-in screen's state as one value: the tab, the three fields, the
// remember-me box, the error box and whether a request is under way. What a
// submit sends, or why it sends nothing, is read from that value.

import { failureText } from '../shared/failure';

export type AuthMode = 'login' | 'register';

export interface AuthForm {
  mode: AuthMode;
  login: string;
  password: string;
  /** The confirmation field (registration only). */
  confirm: string;
  /** The text of the error box, or null. */
  error: string | null;
  /** A request is under way. */
  busy: boolean;
  /** The remember-me box (sign-in only; a new account is always remembered). */
  remember: boolean;
}

export type AuthField = 'login' | 'password' | 'confirm';

export type AuthEvent =
  /** A tab was chosen: the error and the confirmation go, the login and password stay. */
  | { type: 'mode'; mode: AuthMode }
  | { type: 'edit'; field: AuthField; value: string }
  | { type: 'remember'; remember: boolean }
  /** The form's own check refused a submit: nothing is sent. */
  | { type: 'refused'; error: string }
  | { type: 'sent' }
  | { type: 'failed'; error: string }
  /** The signed-in session is complete (the store opened, or failed to). */
  | { type: 'done' };

export function initialAuthForm(remember: boolean): AuthForm {
  return { mode: 'login', login: '', password: '', confirm: '', error: null, busy: false, remember };
}

export function authFormReducer(form: AuthForm, event: AuthEvent): AuthForm {
  switch (event.type) {
    case 'mode':
      return { ...form, mode: event.mode, error: null, confirm: '' };
    case 'edit':
      return { ...form, [event.field]: event.value };
    case 'remember':
      return { ...form, remember: event.remember };
    case 'refused':
      return { ...form, error: event.error };
    case 'sent':
      return { ...form, busy: true, error: null };
    case 'failed':
      return { ...form, busy: false, error: event.error };
    case 'done':
      return { ...form, busy: false };
  }
}

/** The call a submit makes: the trimmed login, the password as typed, and whether the session is remembered. */
export interface AuthRequest {
  call: AuthMode;
  login: string;
  password: string;
  remember: boolean;
}

/**
 * What a submit of the form does: the request to send, or the text of the
 * form's own refusal. A sign-in is sent as it stands (the server judges empty
 * fields); a registration needs a login, a password and the same confirmation.
 */
export function submission(form: AuthForm): AuthRequest | { refused: string } {
  const login = form.login.trim();
  if (form.mode === 'login') return { call: 'login', login, password: form.password, remember: form.remember };
  if (login === '' || form.password === '') return { refused: 'Введите логин и пароль' };
  if (form.password !== form.confirm) return { refused: 'Пароли не совпадают' };
  return { call: 'register', login, password: form.password, remember: true };
}

const AUTH_ERROR_TEXTS: Record<string, string> = {
  'Login taken': 'Этот логин уже занят',
  'Invalid credentials': 'Неверный логин или пароль',
  'login and password required': 'Введите логин и пароль',
  'Internal server error': 'Внутренняя ошибка сервера',
};

/** The screen's text for a failure message; unknown messages are shown unchanged. */
export function translateAuthError(message: string): string {
  return Object.prototype.hasOwnProperty.call(AUTH_ERROR_TEXTS, message) ? AUTH_ERROR_TEXTS[message] : message;
}

const FAILED_CALL_TEXTS: Record<AuthMode, string> = {
  login: 'Не удалось войти',
  register: 'Не удалось зарегистрироваться',
};

/** The error box's text for a failed call: the failure's message in the screen's words, or the call's fixed text. */
export function authFailureText(failure: unknown, call: AuthMode): string {
  return translateAuthError(failureText(failure, FAILED_CALL_TEXTS[call]));
}
