// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { initialSettingsState, settingsReducer, type PasswordOutcome, type SettingsEvent, type SettingsState } from './settingsState';

function form(current: string, next: string, confirmation: string, outcome: PasswordOutcome = { phase: 'editing' }): SettingsState {
  return { ...initialSettingsState(), passwords: { current, next, confirmation }, outcome };
}

const filled = form('old', 'secret1', 'secret1');
const sending = form('old', 'secret1', 'secret1', { phase: 'sending' });

describe('settingsReducer', () => {
  it.each<[string, SettingsState, SettingsEvent, SettingsState]>([
    ['a switch', initialSettingsState(), { type: 'preference', key: 'mentions', value: false }, { ...initialSettingsState(), preferences: { ...initialSettingsState().preferences, mentions: false } }],
    ['a select', initialSettingsState(), { type: 'preference', key: 'theme', value: 'light' }, { ...initialSettingsState(), preferences: { ...initialSettingsState().preferences, theme: 'light' } }],
    ['a range', initialSettingsState(), { type: 'preference', key: 'micVolume', value: 20 }, { ...initialSettingsState(), preferences: { ...initialSettingsState().preferences, micVolume: 20 } }],
    ['typing keeps the line shown', form('', '', '', { phase: 'error', error: 'Пароли не совпадают' }), { type: 'field', field: 'next', value: 'x' }, form('', 'x', '', { phase: 'error', error: 'Пароли не совпадают' })],

    // A submit replaces the last line: a broken rule, or sending.
    ['submit with a broken rule', form('old', '12345', '12345'), { type: 'submitted' }, form('old', '12345', '12345', { phase: 'error', error: 'Пароль: минимум 6 символов' })],
    ['submit after a success clears it', form('', '', '', { phase: 'changed' }), { type: 'submitted' }, form('', '', '', { phase: 'error', error: 'Введите текущий и новый пароль' })],
    ['submit that passes', filled, { type: 'submitted' }, sending],
    ['six blanks pass', form('old', '      ', '      '), { type: 'submitted' }, form('old', '      ', '      ', { phase: 'sending' })],
    ['submit while sending is ignored', sending, { type: 'submitted' }, sending],

    // The answer: a success empties the fields, a failure keeps them.
    ['changed', sending, { type: 'changed' }, form('', '', '', { phase: 'changed' })],
    ['failed', sending, { type: 'failed', error: 'Требуется авторизация' }, form('old', 'secret1', 'secret1', { phase: 'error', error: 'Требуется авторизация' })],
  ])('%s', (_name, state, event, next) => {
    expect(settingsReducer(state, event)).toEqual(next);
  });

  it('a password change leaves the choices as they were', () => {
    const events: SettingsEvent[] = [
      { type: 'preference', key: 'language', value: 'en' },
      { type: 'field', field: 'current', value: 'old' },
      { type: 'field', field: 'next', value: 'secret1' },
      { type: 'field', field: 'confirmation', value: 'secret1' },
      { type: 'submitted' },
      { type: 'changed' },
    ];
    const end = events.reduce(settingsReducer, initialSettingsState());
    expect(end.preferences).toEqual({ ...initialSettingsState().preferences, language: 'en' });
    expect(end.outcome).toEqual({ phase: 'changed' });
  });
});
