// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { normalizeStatus } from '../api/types';
import { displayNameFromLogin, initialsOf, statusLabel, userDisplayName } from './userText';

describe('status model', () => {
  it.each([
    ['dnd', 'dnd', 'Не беспокоить'],
    ['invisible', 'invisible', 'Невидимый'],
    ['idle', 'idle', 'Не активен'],
    ['busy', 'online', 'В сети'],
    [undefined, 'online', 'В сети'],
  ])('%j → %s, %s', (value, status, label) => {
    expect(normalizeStatus(value)).toBe(status);
    expect(statusLabel(value)).toBe(label);
  });
});

describe('display helpers', () => {
  it.each([
    ['ivan_petrov', 'Ivan Petrov'],
    ['  JOHN..doe-x ', 'John Doe X'],
    ['', 'User'],
    ['   ', 'User'],
    ['__.__', 'User'],
    ['мария', 'Мария'],
  ])('displayNameFromLogin(%j) → %j', (login, name) => {
    expect(displayNameFromLogin(login)).toBe(name);
  });

  it('prefers a trimmed display name and falls back to the login rule', () => {
    expect(userDisplayName({ login: 'x', display_name: '  Маша ' })).toBe('Маша');
    expect(userDisplayName({ login: 'ivan_petrov', display_name: '   ' })).toBe('Ivan Petrov');
    expect(userDisplayName({ login: 'neo', display_name: null })).toBe('Neo');
  });

  it.each([
    ['Ivan Petrov', 'IP'],
    ['Ivan', 'IV'],
    ['ab cd ef', 'AC'],
    ['я', 'Я'],
    ['  ', '?'],
    ['😀 Smile', '😀S'],
    ['😀😎x', '😀😎'],
    ['Ivan 𝒳avier', 'I𝒳'],
  ])('initialsOf(%j) → %j', (name, initials) => {
    expect(initialsOf(name)).toBe(initials);
  });
});
