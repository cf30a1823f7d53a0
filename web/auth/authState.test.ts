// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { authFormReducer, initialAuthForm, submission, translateAuthError, type AuthEvent, type AuthForm } from './authState';

const form = (over: Partial<AuthForm> = {}): AuthForm => ({ ...initialAuthForm(false), ...over });

describe('authFormReducer', () => {
  const filled = form({ mode: 'register', login: 'neo', password: 'pw', confirm: 'other', error: 'Пароли не совпадают' });
  it.each<[string, AuthForm, AuthEvent, Partial<AuthForm>]>([
    ['a tab clears the error and the confirmation, keeps login and password', filled, { type: 'mode', mode: 'login' }, { mode: 'login', confirm: '', error: null }],
    ['a tab chosen while busy stays busy', form({ busy: true }), { type: 'mode', mode: 'register' }, { mode: 'register', busy: true }],
    ['sending clears the error', filled, { type: 'sent' }, { busy: true, error: null }],
    ['a refusal keeps the fields', filled, { type: 'refused', error: 'Введите логин и пароль' }, { error: 'Введите логин и пароль' }],
    ['a failure ends the request and keeps the fields', { ...filled, busy: true }, { type: 'failed', error: 'HTTP 500' }, { busy: false, error: 'HTTP 500' }],
    ['completion ends the request', form({ busy: true }), { type: 'done' }, { busy: false }],
  ])('%s', (_name, before, event, changed) => {
    expect(authFormReducer(before, event)).toEqual({ ...before, ...changed });
  });
});

describe('submission', () => {
  it.each<[string, Partial<AuthForm>, ReturnType<typeof submission>]>([
    ['a sign-in sends the trimmed login and the password as typed', { login: ' neo ', password: ' pw ', remember: true }, { call: 'login', login: 'neo', password: ' pw ', remember: true }],
    ['a sign-in with empty fields is sent as it is', {}, { call: 'login', login: '', password: '', remember: false }],
    ['a registration is always remembered', { mode: 'register', login: ' neo ', password: 'pw', confirm: 'pw' }, { call: 'register', login: 'neo', password: 'pw', remember: true }],
    ['a registration with a blank login', { mode: 'register', login: '   ', password: 'pw', confirm: 'pw' }, { refused: 'Введите логин и пароль' }],
    ['a registration without a password', { mode: 'register', login: 'neo' }, { refused: 'Введите логин и пароль' }],
    ['a registration whose confirmation differs by a blank', { mode: 'register', login: 'neo', password: 'pw', confirm: 'pw ' }, { refused: 'Пароли не совпадают' }],
  ])('%s', (_name, over, expected) => {
    expect(submission(form(over))).toEqual(expected);
  });
});

describe('translateAuthError', () => {
  it.each([
    ['Login taken', 'Этот логин уже занят'],
    ['Invalid credentials', 'Неверный логин или пароль'],
    ['login and password required', 'Введите логин и пароль'],
    ['Internal server error', 'Внутренняя ошибка сервера'],
    ['HTTP 502', 'HTTP 502'],
    ['constructor', 'constructor'],
  ])('%j → %j', (message, shown) => {
    expect(translateAuthError(message)).toBe(shown);
  });
});

