import { beforeEach, describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen } from '../testing/render';
import { deferred, fakeClient, flush } from '../testing/fakeClient';
import type { ApiClient } from '../api/client';
import { passwordChangeError, SettingsPage, SettingsToggle, translatePasswordError } from './SettingsPage';

let api: ApiClient;
const m = <T extends (...args: never[]) => unknown>(fn: T) => vi.mocked(fn);
beforeEach(() => {
  api = fakeClient();
});

const field = (label: string) => screen.getByLabelText(label) as HTMLInputElement;
const submit = () => screen.getByRole('button', { name: /Сменить пароль|Сохранение…/ });
function fill(current: string, next: string, confirmation: string) {
  fireEvent.change(field('Текущий пароль'), { target: { value: current } });
  fireEvent.change(field('Новый пароль'), { target: { value: next } });
  fireEvent.change(field('Подтверждение пароля'), { target: { value: confirmation } });
}

describe('password rules', () => {
  it.each([
    ['', '', '', 'Введите текущий и новый пароль'],
    ['old', '', '', 'Введите текущий и новый пароль'],
    ['', 'secret1', 'secret1', 'Введите текущий и новый пароль'],
    ['old', '12345', '12345', 'Пароль: минимум 6 символов'],
    ['old', '12345', 'other', 'Пароль: минимум 6 символов'],
    ['old', '123456', '123457', 'Пароли не совпадают'],
    ['old', '123456', '123456', null],
    ['old', '      ', '      ', null],
  ])('current %j, new %j, confirmation %j: %s', (current, next, confirmation, want) => {
    expect(passwordChangeError(current, next, confirmation)).toBe(want);
  });

  it.each([
    ['Unauthorized', 'Требуется авторизация'],
    ['Invalid token', 'Сессия истекла — войдите снова'],
    ['Internal server error', 'Внутренняя ошибка сервера'],
    ['Current password is incorrect', 'Current password is incorrect'],
    ['toString', 'toString'],
  ])('translatePasswordError(%j) is %j', (message, shown) => {
    expect(translatePasswordError(message)).toBe(shown);
  });
});

describe('SettingsPage password change', () => {
  it('a rule broken sends nothing and shows the error', async () => {
    render(<SettingsPage api={api} />);
    fill('old', '12345', '12345');
    fireEvent.click(submit());
    await flush();
    expect(screen.getByRole('alert')).toHaveTextContent('Пароль: минимум 6 символов');
    expect(api.changePassword).not.toHaveBeenCalled();
  });

  it('sends the passwords as typed, disables the form while busy, then reports success and empties the fields', async () => {
    const answer = deferred<unknown>();
    m(api.changePassword).mockReturnValue(answer.promise);
    render(<SettingsPage api={api} />);
    fill(' old ', '      ', '      ');
    fireEvent.submit(field('Новый пароль'));
    await flush();
    expect(m(api.changePassword).mock.calls).toEqual([[' old ', '      ']]);
    expect(submit()).toHaveTextContent('Сохранение…');
    expect(submit()).toBeDisabled();
    expect(field('Текущий пароль')).toBeDisabled();
    fireEvent.submit(field('Новый пароль'));
    await flush();
    expect(api.changePassword).toHaveBeenCalledTimes(1);
    answer.resolve(undefined);
    await flush();
    expect(screen.getByRole('status')).toHaveTextContent('Пароль успешно изменён');
    expect([field('Текущий пароль').value, field('Новый пароль').value, field('Подтверждение пароля').value]).toEqual(['', '', '']);
    expect(submit()).toHaveTextContent('Сменить пароль');
    expect(submit()).toBeEnabled();
  });

  it('the success line stays until the next submit clears it', async () => {
    render(<SettingsPage api={api} />);
    fill('old', 'secret1', 'secret1');
    fireEvent.click(submit());
    await flush();
    expect(screen.getByRole('status')).toBeInTheDocument();
    fireEvent.click(submit());
    await flush();
    expect(screen.queryByRole('status')).toBeNull();
    expect(screen.getByRole('alert')).toHaveTextContent('Введите текущий и новый пароль');
  });

  it.each([
    [new Error('Invalid token'), 'Сессия истекла — войдите снова'],
    [new Error('Current password is incorrect'), 'Current password is incorrect'],
    ['x', 'Не удалось сменить пароль'],
  ])('a failure shows its translated message and keeps the fields', async (failure, text) => {
    m(api.changePassword).mockRejectedValue(failure);
    render(<SettingsPage api={api} />);
    fill('old', 'secret1', 'secret1');
    fireEvent.click(submit());
    await flush();
    expect(screen.getByRole('alert')).toHaveTextContent(text);
    expect(field('Новый пароль').value).toBe('secret1');
    expect(submit()).toBeEnabled();
  });
});

describe('SettingsPage view state', () => {
  it('switches, selects and ranges start at their values, change only the page, and start over when shown again', () => {
    const view = render(<SettingsPage api={api} />);
    const switches = () => screen.getAllByRole('switch').map((s) => [s.getAttribute('aria-label'), s.getAttribute('aria-checked')]);
    expect(switches()).toEqual([
      ['Новые сообщения', 'true'],
      ['Активность друзей', 'true'],
      ['Упоминания (@)', 'true'],
      ['Показывать статус «В сети»', 'true'],
      ['Разрешить заявки в друзья', 'true'],
      ['Шумоподавление', 'true'],
    ]);
    expect(screen.getByRole('combobox', { name: 'Тема' })).toHaveValue('dark');
    expect(screen.getByRole('combobox', { name: 'Язык' })).toHaveValue('ru');
    expect(screen.getByRole('slider', { name: 'Громкость микрофона' })).toHaveValue('80');
    expect(screen.getByRole('slider', { name: 'Громкость собеседников' })).toHaveValue('75');

    fireEvent.click(screen.getByRole('switch', { name: 'Упоминания (@)' }));
    fireEvent.change(screen.getByRole('combobox', { name: 'Тема' }), { target: { value: 'light' } });
    fireEvent.change(screen.getByRole('slider', { name: 'Громкость микрофона' }), { target: { value: '20' } });
    expect(screen.getByRole('switch', { name: 'Упоминания (@)' })).toHaveAttribute('aria-checked', 'false');
    expect(screen.getByRole('switch', { name: 'Упоминания (@)' })).not.toHaveClass('hub-settings-toggle--on');
    expect(screen.getByRole('combobox', { name: 'Тема' })).toHaveValue('light');
    expect(api.changePassword).not.toHaveBeenCalled();

    view.unmount();
    render(<SettingsPage api={api} />);
    expect(screen.getByRole('switch', { name: 'Упоминания (@)' })).toHaveAttribute('aria-checked', 'true');
    expect(screen.getByRole('combobox', { name: 'Тема' })).toHaveValue('dark');
    expect(screen.getByRole('slider', { name: 'Громкость микрофона' })).toHaveValue('80');
  });

  it('SettingsToggle hands the opposite value to its owner', () => {
    const onChange = vi.fn();
    render(<SettingsToggle label="Звук" checked onChange={onChange} />);
    const toggle = screen.getByRole('switch', { name: 'Звук' });
    expect(toggle).toHaveClass('hub-settings-toggle hub-settings-control hub-settings-toggle--on');
    fireEvent.click(toggle);
    expect(onChange).toHaveBeenCalledWith(false);
  });
});
