import { useId, type FormEvent } from 'react';
import type { ApiClient } from '../api/client';
import type { User } from '../api/types';
import type { AuthMode } from './authState';
import { useAuthForm } from './useAuthForm';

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
  const { form, switchTo, edit, setRemember, submit } = useAuthForm(api, onAuthenticated);
  const { mode, error, busy } = form;
  const ids = useId();

  const onSubmit = (event: FormEvent) => {
    event.preventDefault();
    submit();
  };

  const isLogin = mode === 'login';
  const tab = (value: AuthMode, label: string) => (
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
          value={form.login}
          onChange={(value) => edit('login', value)}
        />
        <AuthField
          id={`${ids}-password`}
          label="Пароль"
          type="password"
          autoComplete={isLogin ? 'current-password' : 'new-password'}
          value={form.password}
          onChange={(value) => edit('password', value)}
        />
        {isLogin ? (
          <label className="auth-remember mb-6 flex cursor-pointer items-center gap-2 text-sm text-slate-400">
            <input
              type="checkbox"
              className="auth-remember__input"
              checked={form.remember}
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
            value={form.confirm}
            onChange={(value) => edit('confirm', value)}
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
