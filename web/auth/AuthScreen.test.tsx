import { render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeClient, type FakeClient } from '../testing/fakeClient';
import { openLocalDb } from '../store/localDb';
import { AuthScreen } from './AuthScreen';

vi.mock('../store/localDb', () => ({
  openLocalDb: vi.fn(async () => undefined),
  saveRememberedSession: vi.fn(async () => undefined),
  forgetRememberedSession: vi.fn(async () => undefined),
}));

// The user as the server sends it, and as the client hands it on: the record's fields, no others.
const serverUser = { id: 1, login: 'neo', display_name: null, status: 'online', extra: 'as sent' };
const user = { id: 1, login: 'neo', display_name: null, avatar_url: null, banner_url: null, bio: null, status: 'online' };
const TOKEN = 'aaa.eyJpZCI6MX0.sig';

// The screen's two calls, answered as each test says; any other call fails.
let api: FakeClient;
const answerWith = (answer: () => Promise<unknown>) => {
  api.login.mockImplementation(answer);
  api.register.mockImplementation(answer);
};
const ok = () => answerWith(async () => ({ token: TOKEN, user: serverUser }));
const failWith = (failure: unknown) => answerWith(async () => Promise.reject(failure));
const calls = () => api.login.mock.calls.length + api.register.mock.calls.length;

function setup() {
  const onAuthenticated = vi.fn();
  render(<AuthScreen api={api.client} onAuthenticated={onAuthenticated} />);
  const ui = userEvent.setup();
  return { onAuthenticated, ui };
}

const field = (label: string) => screen.getByLabelText(label) as HTMLInputElement;
const sent = () => {
  const call = api.register.mock.calls.at(-1) ? 'register' : 'login';
  const [login, password] = api[call].mock.calls.at(-1)!;
  return { call, login, password };
};

beforeEach(() => {
  api = fakeClient({ only: ['login', 'register'] });
});

afterEach(() => {
  vi.mocked(openLocalDb).mockReset();
  localStorage.clear();
  sessionStorage.clear();
});

describe('sign-in', () => {
  it('sends the trimmed login and the password as typed, then saves, reports and opens the store in order', async () => {
    const order: string[] = [];
    const { onAuthenticated, ui } = setup();
    onAuthenticated.mockImplementation(() => order.push(`reported, stored token ${localStorage.getItem('nimbo_token')}`));
    vi.mocked(openLocalDb).mockImplementation(async () => {
      order.push('store opened');
    });
    let answer!: () => void;
    answerWith(
      () =>
        new Promise((resolve) => {
          answer = () => resolve({ token: TOKEN, user: serverUser });
        }),
    );

    expect(screen.getByRole('tab', { name: 'Вход' })).toHaveAttribute('aria-selected', 'true');
    expect(screen.getByText('Войдите, чтобы продолжить')).toBeInTheDocument();
    expect(field('Пароль')).toHaveAttribute('autocomplete', 'current-password');
    await ui.type(field('Логин'), '  neo  ');
    await ui.type(field('Пароль'), ' secret ');
    await ui.click(screen.getByRole('checkbox', { name: 'Запомнить меня' }));
    await ui.click(screen.getByRole('button', { name: 'Войти' }));

    const busyButton = screen.getByRole('button', { name: 'Вход…' });
    expect(busyButton).toBeDisabled();
    expect(sent()).toEqual({ call: 'login', login: 'neo', password: ' secret ' });
    await ui.type(field('Пароль'), '{Enter}');
    expect(calls()).toBe(1);

    answer();
    await waitFor(() => expect(order).toEqual([`reported, stored token ${TOKEN}`, 'store opened']));
    expect(onAuthenticated).toHaveBeenCalledWith(TOKEN, user);
    expect(localStorage.getItem('nimbo_remember_me')).toBe('true');
    expect(JSON.parse(localStorage.getItem('nimbo_user')!)).toEqual(user);
  });

  it('keeps an unremembered session for this run only', async () => {
    ok();
    const { ui } = setup();
    await ui.type(field('Логин'), 'neo');
    await ui.type(field('Пароль'), 'pw{Enter}');
    await waitFor(() => expect(sessionStorage.getItem('nimbo_token')).toBe(TOKEN));
    expect(localStorage.getItem('nimbo_token')).toBeNull();
    expect(localStorage.getItem('nimbo_remember_me')).toBe('false');
  });

  it('sends empty fields and shows the server\'s answer to them', async () => {
    failWith(new Error('login and password required'));
    const { ui, onAuthenticated } = setup();
    await ui.click(screen.getByRole('button', { name: 'Войти' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('Введите логин и пароль');
    expect(sent()).toEqual({ call: 'login', login: '', password: '' });
    expect(onAuthenticated).not.toHaveBeenCalled();
    expect(screen.getByRole('button', { name: 'Войти' })).toBeEnabled();
  });

  it.each<[string, () => void, string]>([
    ['wrong password', () => failWith(new Error('Invalid credentials')), 'Неверный логин или пароль'],
    ['server fault', () => failWith(new Error('Internal server error')), 'Внутренняя ошибка сервера'],
    ['empty 500', () => failWith(new Error('HTTP 500')), 'HTTP 500'],
    ['HTML page', () => failWith(new Error('API недоступен — проверьте, что backend запущен')), 'API недоступен — проверьте, что backend запущен'],
    ['unknown text', () => failWith(new Error('login must be 3-32 chars')), 'login must be 3-32 chars'],
    ['empty message', () => failWith(new Error('')), 'Не удалось войти'],
    ['a rejection that is no error', () => failWith(''), 'Не удалось войти'],
    ['server down', () => failWith(new TypeError('Failed to fetch')), 'Failed to fetch'],
  ])('shows a failure: %s', async (_name, arrange, shown) => {
    arrange();
    const { ui } = setup();
    await ui.type(field('Логин'), 'neo');
    await ui.type(field('Пароль'), 'pw');
    await ui.click(screen.getByRole('button', { name: 'Войти' }));
    expect(await screen.findByRole('alert')).toHaveTextContent(shown);
    expect(field('Логин').value).toBe('neo');
    expect(field('Пароль').value).toBe('pw');
    expect(readStoredToken()).toBeNull();
  });

  it('completes the sign-in when the store cannot be opened', async () => {
    ok();
    vi.mocked(openLocalDb).mockRejectedValue('unable to open database file');
    const { ui, onAuthenticated } = setup();
    await ui.type(field('Логин'), 'neo');
    await ui.type(field('Пароль'), 'pw{Enter}');
    await waitFor(() => expect(onAuthenticated).toHaveBeenCalledOnce());
    await waitFor(() => expect(screen.getByRole('button', { name: 'Войти' })).toBeEnabled());
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it.each<[string, Record<string, string>, boolean]>([
    ['the flag "true"', { nimbo_remember_me: 'true' }, true],
    ['no flag and a kept token', { nimbo_token: 'old' }, true],
    ['the flag "false" and a kept token', { nimbo_remember_me: 'false', nimbo_token: 'old' }, false],
    ['nothing stored', {}, false],
  ])('starts the remember-me box from %s', (_name, stored, checked) => {
    Object.entries(stored).forEach(([key, value]) => localStorage.setItem(key, value));
    setup();
    expect((screen.getByRole('checkbox', { name: 'Запомнить меня' }) as HTMLInputElement).checked).toBe(checked);
  });
});

function readStoredToken() {
  return sessionStorage.getItem('nimbo_token') ?? localStorage.getItem('nimbo_token');
}

describe('registration', () => {
  async function openRegistration() {
    const result = setup();
    await result.ui.click(screen.getByRole('tab', { name: 'Регистрация' }));
    return result;
  }

  it.each<[string, string, string, string, string]>([
    ['a blank login', '   ', 'pw', 'pw', 'Введите логин и пароль'],
    ['an empty password', 'neo', '', '', 'Введите логин и пароль'],
    ['different passwords', 'neo', 'pw', 'pw ', 'Пароли не совпадают'],
  ])('refuses %s without a request', async (_name, login, password, confirm, shown) => {
    const { ui } = await openRegistration();
    if (login) await ui.type(field('Логин'), login);
    if (password) await ui.type(field('Пароль'), password);
    if (confirm) await ui.type(field('Подтверждение пароля'), confirm);
    await ui.click(screen.getByRole('button', { name: 'Зарегистрироваться' }));
    expect(screen.getByRole('alert')).toHaveTextContent(shown);
    expect(calls()).toBe(0);
  });

  it('registers and always remembers the new account', async () => {
    localStorage.setItem('nimbo_remember_me', 'false');
    ok();
    const { ui, onAuthenticated } = await openRegistration();
    expect(screen.getByText('Создайте аккаунт')).toBeInTheDocument();
    expect(screen.queryByRole('checkbox')).toBeNull();
    expect(field('Пароль')).toHaveAttribute('autocomplete', 'new-password');
    await ui.type(field('Логин'), ' neo ');
    await ui.type(field('Пароль'), 'pw');
    await ui.type(field('Подтверждение пароля'), 'pw{Enter}');
    await waitFor(() => expect(onAuthenticated).toHaveBeenCalledWith(TOKEN, user));
    expect(sent()).toEqual({ call: 'register', login: 'neo', password: 'pw' });
    expect(localStorage.getItem('nimbo_remember_me')).toBe('true');
    expect(localStorage.getItem('nimbo_token')).toBe(TOKEN);
    expect(vi.mocked(openLocalDb)).toHaveBeenCalledOnce();
  });

  it.each<[string, Error, string]>([
    ['a taken login', new Error('Login taken'), 'Этот логин уже занят'],
    ['an empty message', new Error(''), 'Не удалось зарегистрироваться'],
  ])('shows %s', async (_name, failure, shown) => {
    failWith(failure);
    const { ui } = await openRegistration();
    await ui.type(field('Логин'), 'neo');
    await ui.type(field('Пароль'), 'pw');
    await ui.type(field('Подтверждение пароля'), 'pw');
    await ui.click(screen.getByRole('button', { name: 'Зарегистрироваться' }));
    expect(await screen.findByRole('alert')).toHaveTextContent(shown);
  });

  it('switching tabs clears the error and the confirmation, keeps login and password', async () => {
    const { ui } = await openRegistration();
    await ui.type(field('Логин'), 'neo');
    await ui.type(field('Пароль'), 'pw');
    await ui.type(field('Подтверждение пароля'), 'other');
    await ui.click(screen.getByRole('button', { name: 'Зарегистрироваться' }));
    expect(screen.getByRole('alert')).toBeInTheDocument();

    const signIn = screen.getByRole('tab', { name: 'Вход' });
    await ui.click(signIn);
    expect(screen.queryByRole('alert')).toBeNull();
    expect(signIn).toHaveClass('auth-tabs__btn--active');
    expect(screen.getByRole('tab', { name: 'Регистрация' })).toHaveAttribute('aria-selected', 'false');
    expect(field('Логин').value).toBe('neo');
    expect(field('Пароль').value).toBe('pw');

    await ui.click(screen.getByRole('tab', { name: 'Регистрация' }));
    expect(field('Подтверждение пароля').value).toBe('');
  });
});
