import { useId, useState, type FormEvent } from 'react';
import { createApiClient } from '../api/client';
import type { AuthReply, User } from '../api/types';
import { openLocalDb } from './localDb';
import { readRememberMe, saveSession } from './session';

type Mode = 'login' | 'register';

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

/** A failure's own message, or the screen's fixed text when it carries none. */
function failureText(failure: unknown, fallback: string): string {
  const message = failure instanceof Error ? failure.message : '';
  return translateAuthError(message !== '' ? message : fallback);
}

export interface AuthScreenProps {
  onAuthenticated: (token: string, user: User) => void;
}

export function AuthScreen({ onAuthenticated }: AuthScreenProps) {
  const [mode, setMode] = useState<Mode>('login');
  const [login, setLogin] = useState('');
  const [password, setPassword] = useState('');
  const [confirm, setConfirm] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [remember, setRemember] = useState(readRememberMe);
  const ids = useId();

  const switchTo = (next: Mode) => {
    setMode(next);
    setError(null);
    setConfirm('');
  };

  const attempt = async (send: () => Promise<AuthReply>, keep: boolean, fallback: string) => {
    setBusy(true);
    try {
      const reply = await send();
      saveSession(reply.token, reply.user, keep);
      onAuthenticated(reply.token, reply.user);
    } catch (failure) {
      setError(failureText(failure, fallback));
      setBusy(false);
      return;
    }
    try {
      await openLocalDb();
    } catch {
      // The root opens the store too; a failure here does not undo the sign-in.
    }
    setBusy(false);
  };

  const submit = async () => {
    setError(null);
    const trimmed = login.trim();
    if (mode === 'login') {
      await attempt(() => createApiClient().login(trimmed, password), remember, 'Не удалось войти');
      return;
    }
    if (trimmed === '' || password === '') {
      setError('Введите логин и пароль');
      return;
    }
    if (password !== confirm) {
      setError('Пароли не совпадают');
      return;
    }
    await attempt(() => createApiClient().register(trimmed, password), true, 'Не удалось зарегистрироваться');
  };

  const onSubmit = (event: FormEvent) => {
    event.preventDefault();
    if (!busy) void submit();
  };

  const isLogin = mode === 'login';
  const tab = (value: Mode, label: string) => (
    <button
      type="button"
      role="tab"
      aria-selected={mode === value}
      className={`auth-tabs__btn${mode === value ? ' auth-tabs__btn--active' : ''}`}
      onClick={() => switchTo(value)}
    >
      {label}
    </button>
  );

  return (
    <div className="nimbo-panel w-full max-w-sm p-8">
      <div className="auth-brand mb-3 flex items-center gap-3">
        <img src="/logo.svg" alt="" aria-hidden="true" className="app-logo-img" />
        <h1 className="nimbo-brand nimbo-brand--lg mb-0">NIMBO</h1>
      </div>
      <p className="mb-6 text-sm text-slate-400">{isLogin ? 'Войдите, чтобы продолжить' : 'Создайте аккаунт'}</p>
      <div className="auth-tabs mb-6" role="tablist" aria-label="Вход или регистрация">
        {tab('login', 'Вход')}
        {tab('register', 'Регистрация')}
      </div>
      <form onSubmit={onSubmit} noValidate>
        {error !== null && (
          <div
            role="alert"
            className="mb-4 rounded-xl border border-red-500/30 bg-red-500/10 px-3 py-2 text-sm text-red-300"
          >
            {error}
          </div>
        )}
        <label htmlFor={`${ids}-login`} className="mb-1 block text-sm text-slate-300">
          Логин
        </label>
        <input
          id={`${ids}-login`}
          type="text"
          className="nimbo-input mb-4"
          autoComplete="username"
          placeholder="буквы, цифры, _"
          value={login}
          onChange={(event) => setLogin(event.target.value)}
        />
        <label htmlFor={`${ids}-password`} className="mb-1 block text-sm text-slate-300">
          Пароль
        </label>
        <input
          id={`${ids}-password`}
          type="password"
          className="nimbo-input mb-4"
          autoComplete={isLogin ? 'current-password' : 'new-password'}
          value={password}
          onChange={(event) => setPassword(event.target.value)}
        />
        {isLogin ? (
          <label className="auth-remember mb-6 flex cursor-pointer items-center gap-2 text-sm text-slate-400">
            <input
              type="checkbox"
              className="auth-remember__input"
              checked={remember}
              onChange={(event) => setRemember(event.target.checked)}
            />
            Запомнить меня
          </label>
        ) : (
          <>
            <label htmlFor={`${ids}-confirm`} className="mb-1 block text-sm text-slate-300">
              Подтверждение пароля
            </label>
            <input
              id={`${ids}-confirm`}
              type="password"
              className="nimbo-input mb-6"
              autoComplete="new-password"
              value={confirm}
              onChange={(event) => setConfirm(event.target.value)}
            />
          </>
        )}
        <button type="submit" className="nimbo-btn-primary w-full" disabled={busy}>
          {isLogin ? (busy ? 'Вход…' : 'Войти') : busy ? 'Регистрация…' : 'Зарегистрироваться'}
        </button>
      </form>
    </div>
  );
}
