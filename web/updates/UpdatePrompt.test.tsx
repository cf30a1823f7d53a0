import { fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { UpdatePrompt, type UpdatePromptProps } from './UpdatePrompt';

function show(props: Partial<UpdatePromptProps> = {}) {
  const onInstall = vi.fn();
  const onDismiss = vi.fn();
  render(
    <UpdatePrompt version="0.3.0" notes={null} installing={false} error={null} onInstall={onInstall} onDismiss={onDismiss} {...props} />,
  );
  return { onInstall, onDismiss, ui: userEvent.setup() };
}

describe('UpdatePrompt', () => {
  it('asks to restart into the version, and installs or waits on the user\'s word', async () => {
    const { onInstall, onDismiss, ui } = show();
    const dialog = screen.getByRole('dialog', { name: 'Обновление готово' });
    expect(dialog).toHaveAttribute('aria-modal', 'true');
    expect(dialog).toHaveTextContent('Версия 0.3.0 загружена и готова к установке. Перезапустить приложение сейчас?');
    expect(screen.queryByRole('alert')).toBeNull();
    expect(screen.getAllByRole('button').map((b) => b.textContent)).toEqual(['Позже', 'Установить']);
    await ui.click(dialog);
    expect(onDismiss).not.toHaveBeenCalled();
    await ui.click(screen.getByRole('button', { name: 'Установить' }));
    expect(onInstall).toHaveBeenCalledTimes(1);
    await ui.click(screen.getByRole('button', { name: 'Позже' }));
    expect(onDismiss).toHaveBeenCalledTimes(1);
  });

  it('shows the notes and the error; while installing both buttons wait, the overlay still dismisses', async () => {
    const { onDismiss, ui } = show({ notes: 'Исправления', error: 'Не удалось установить обновление', installing: true });
    expect(screen.getByText('Исправления')).toHaveClass('update-prompt-notes');
    expect(screen.getByRole('alert')).toHaveTextContent('Не удалось установить обновление');
    expect(screen.getByRole('button', { name: 'Установка…' })).toBeDisabled();
    expect(screen.getByRole('button', { name: 'Позже' })).toBeDisabled();
    await ui.click(screen.getByRole('presentation'));
    expect(onDismiss).toHaveBeenCalledTimes(1);
  });

  it('draws the frame in its own look, and a press inside reaches neither the surroundings nor the document', () => {
    const { onDismiss } = show();
    const onDocument = vi.fn();
    document.addEventListener('mousedown', onDocument);
    const dialog = screen.getByRole('dialog');
    expect(screen.getByRole('presentation')).toHaveClass('update-prompt-overlay');
    expect(dialog).toHaveClass('update-prompt');
    expect(screen.getByRole('heading', { level: 2 })).toHaveAttribute('id', 'update-prompt-title');
    expect([...dialog.children].map((part) => part.className)).toEqual(['update-prompt-head', 'update-prompt-body', 'update-prompt-foot']);
    fireEvent.mouseDown(screen.getByText('0.3.0'));
    fireEvent.click(screen.getByText('0.3.0'));
    expect(onDocument).not.toHaveBeenCalled();
    expect(onDismiss).not.toHaveBeenCalled();
    document.removeEventListener('mousedown', onDocument);
  });
});
