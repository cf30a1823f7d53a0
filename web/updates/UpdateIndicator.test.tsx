import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { ringDashOffset, UPDATE_RING_CIRCUMFERENCE, UpdateIndicator } from './UpdateIndicator';
import type { UpdatePhase } from './useAppUpdater';

function draw(phase: UpdatePhase, progress = 0, version: string | null = '0.3.0') {
  const onClick = vi.fn();
  const { container } = render(<UpdateIndicator phase={phase} progress={progress} version={version} onClick={onClick} />);
  const button = screen.getByRole('button');
  const circles = [...container.querySelectorAll('circle')].map((c) => c.getAttribute('class'));
  return { button, circles, onClick, container };
}

describe('UpdateIndicator', () => {
  it.each<[UpdatePhase, string, boolean, string[], string]>([
    ['idle', 'Проверить обновления', true, ['update-indicator-track', 'update-indicator-core'], '3.5'],
    ['checking', 'Проверка обновлений', false, ['update-indicator-track', 'update-indicator-pulse-ring', 'update-indicator-core'], '4'],
    ['downloading', 'Загрузка обновления 37%', false, ['update-indicator-track', 'update-indicator-progress', 'update-indicator-core'], '4'],
    ['ready', 'Обновление 0.3.0 готово к установке', true, ['update-indicator-track', 'update-indicator-progress', 'update-indicator-core'], '4'],
    ['installing', 'Установка обновления', false, ['update-indicator-track', 'update-indicator-core'], '4'],
    ['error', 'Ошибка обновления', true, ['update-indicator-track', 'update-indicator-core'], '4'],
  ])('%s: label %j, clickable %s', (phase, label, clickable, circles, core) => {
    const drawn = draw(phase, 37);
    expect(drawn.button).toHaveAccessibleName(label);
    expect(drawn.button).toHaveAttribute('title', label);
    expect(drawn.button).toHaveClass('update-indicator', `update-indicator--${phase}`);
    expect(drawn.circles).toEqual(circles);
    expect(drawn.container.querySelector('.update-indicator-core')).toHaveAttribute('r', core);
    fireEvent.click(drawn.button);
    expect(drawn.onClick).toHaveBeenCalledTimes(clickable ? 1 : 0);
    expect((drawn.button as HTMLButtonElement).disabled).toBe(!clickable);
  });

  it('draws the progress from the top, full when ready, with the number while downloading', () => {
    const downloading = draw('downloading', 37);
    const arc = downloading.container.querySelector('.update-indicator-progress')!;
    expect(Number(arc.getAttribute('stroke-dashoffset'))).toBeCloseTo(UPDATE_RING_CIRCUMFERENCE * 0.63, 5);
    expect(arc.getAttribute('transform')).toBe('rotate(-90 13 13)');
    expect(downloading.container.querySelector('.update-indicator-percent')).toHaveTextContent(/^37$/);
    downloading.container.remove();
    const ready = draw('ready', 12);
    expect(Number(ready.container.querySelector('.update-indicator-progress')!.getAttribute('stroke-dashoffset'))).toBe(0);
    expect(ready.container.querySelector('.update-indicator-percent')).toBeNull();
  });

  it('leaves two spaces for a missing version, keeps presses from the title bar, and does not clamp', () => {
    const { button } = draw('ready', 0, null);
    expect(button).toHaveAttribute('aria-label', 'Обновление  готово к установке');
    const down = new MouseEvent('mousedown', { bubbles: true });
    const outer = vi.fn();
    document.body.addEventListener('mousedown', outer);
    button.dispatchEvent(down);
    document.body.removeEventListener('mousedown', outer);
    expect(outer).not.toHaveBeenCalled();
    expect(ringDashOffset(0)).toBeCloseTo(UPDATE_RING_CIRCUMFERENCE, 10);
    expect(ringDashOffset(120)).toBeCloseTo(-0.2 * UPDATE_RING_CIRCUMFERENCE, 10);
  });
});
