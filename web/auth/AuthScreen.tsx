import { useId, useState, type FormEvent } from 'react';
import type { ApiClient } from '../api/client';
import type { AuthReply, User } from '../api/types';
import { failureText } from '../shared/failure';
import { openLocalDb } from '../store/localDb';
import { readRememberMe, saveSession } from '../store/session';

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

interface AuthFieldProps {
  id: string;
  label: string;
  type: 'text' | 'password';
  autoComplete: string;
  placeholder?: string;
  value: string;
  onChange: (value: string) => void;
  /** The last field before the button keeps a wider gap under it. */
  last?: boolean;
}

function AuthField({ id, label, type, autoComplete, placeholder, value, onChange, last }: AuthFieldProps) {
  return (
    <>
      <label htmlFor={id} className="mb-1 block text-sm text-slate-300">
        {label}
      </label>
      <input
        id={id}
        type={type}
        className={last ? 'nimbo-input mb-6' : 'nimbo-input mb-4'}
        autoComplete={autoComplete}
        placeholder={placeholder}
        value={value}
        onChange={(event) => onChange(event.target.value)}
      />
    </>
  );
}

export interface AuthScreenProps {
  /** The server client of the page (signed out: it sends no token). */
  api: ApiClient;
  onAuthenticated: (token: string, user: User) => void;
}

export function AuthScreen({ api, onAuthenticated }: AuthScreenProps) {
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
      setError(translateAuthError(failureText(failure, fallback)));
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
      await attempt(() => api.login(trimmed, password), remember, 'Не удалось войти');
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
    await attempt(() => api.register(trimmed, password), true, 'Не удалось зарегистрироваться');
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
        <AuthField
          id={`${ids}-login`}
          label="Логин"
          type="text"
          autoComplete="username"
          placeholder="буквы, цифры, _"
          value={login}
          onChange={setLogin}
        />
        <AuthField
          id={`${ids}-password`}
          label="Пароль"
          type="password"
          autoComplete={isLogin ? 'current-password' : 'new-password'}
          value={password}
          onChange={setPassword}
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
          <AuthField
            id={`${ids}-confirm`}
            label="Подтверждение пароля"
            type="password"
            autoComplete="new-password"
            value={confirm}
            onChange={setConfirm}
            last
          />
        )}
        <button type="submit" className="nimbo-btn-primary w-full" disabled={busy}>
          {isLogin ? (busy ? 'Вход…' : 'Войти') : busy ? 'Регистрация…' : 'Зарегистрироваться'}
        </button>
      </form>
    </div>
  );
}
