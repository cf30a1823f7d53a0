import { describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { Dialog, DialogActions, type DialogAction, type DialogProps } from './Dialog';

// A hub dialog as its callers build it: the frame with "Отмена" and the action as its foot.
type HubDialogProps = Omit<DialogProps, 'foot'> & { busy: boolean; action: DialogAction };
function HubDialog({ busy, action, ...props }: HubDialogProps) {
  return <Dialog {...props} foot={<DialogActions onCancel={props.onClose} busy={busy} action={action} />} />;
}

function show(over: Partial<HubDialogProps> = {}) {
  const props: HubDialogProps = {
    titleId: 't-title',
    title: 'Заголовок',
    onClose: vi.fn(),
    error: null,
    busy: false,
    action: { label: 'Сделать', busyLabel: 'Делаю…', run: vi.fn() },
    children: <input aria-label="поле" />,
    ...over,
  };
  const view = render(<HubDialog {...props} />);
  return { ...props, view };
}

describe('Dialog', () => {
  it('is a modal dialog labelled by its title, with its body, error line and action; wide when asked', () => {
    const { action, view, ...props } = show({ bodyClassName: 'extra', error: 'Ошибка' });
    const dialog = screen.getByRole('dialog', { name: 'Заголовок' });
    expect(dialog).toHaveAttribute('aria-modal', 'true');
    expect(dialog).toHaveClass('hub-modal');
    expect(dialog).not.toHaveClass('hub-modal--wide');
    expect(screen.getByLabelText('поле').parentElement).toHaveClass('hub-modal-body', 'extra');
    expect(screen.getByRole('alert')).toHaveTextContent('Ошибка');
    fireEvent.click(screen.getByRole('button', { name: 'Сделать' }));
    expect(action.run).toHaveBeenCalledTimes(1);
    view.rerender(<HubDialog {...props} action={action} wide />);
    expect(dialog).toHaveClass('hub-modal--wide');
  });

  it('closes by the surroundings, "×" and "Отмена", not by a click inside', () => {
    const { onClose } = show();
    fireEvent.click(screen.getByLabelText('поле'));
    fireEvent.click(screen.getByRole('dialog'));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole('button', { name: 'Закрыть' }));
    fireEvent.click(screen.getByRole('button', { name: 'Отмена' }));
    fireEvent.click(screen.getByRole('presentation'));
    expect(onClose).toHaveBeenCalledTimes(3);
  });

  it.each<[string, Partial<HubDialogProps>, string, boolean, boolean]>([
    ['busy', { busy: true }, 'Делаю…', true, true],
    ['not ready', { action: { label: 'Сделать', busyLabel: 'Делаю…', disabled: true, run: vi.fn() } }, 'Сделать', false, true],
  ])('%s: the action reads %j', (_name, over, label, cancelOff, actionOff) => {
    show(over);
    expect(screen.getByRole('button', { name: 'Отмена' }).hasAttribute('disabled')).toBe(cancelOff);
    expect(screen.getByRole('button', { name: label }).hasAttribute('disabled')).toBe(actionOff);
    expect(screen.getByRole('button', { name: 'Закрыть' })).toBeEnabled();
  });

  // Gestures of a real pointer, as user-event dispatches them: the click goes to
  // the nearest element that holds both the press and the release, as in the engine.
  // `field` is a text field inside, `widget` a part inside that withholds the mouse
  // events of its presses (a drag widget does), `overlay` the surroundings.
  type Spot = 'field' | 'widget' | 'overlay';
  const drag = (from: Spot, to: Spot) => [`${from}>`, `${to}<`];
  it.each<[string, boolean, string[], number]>([
    ['a press and a release on the surroundings close', false, drag('overlay', 'overlay'), 1],
    ['a press inside released over the surroundings keeps it', false, drag('field', 'overlay'), 0],
    ['a press on the surroundings released inside keeps it', false, drag('overlay', 'field'), 0],
    ['clicks inside never close', false, [...drag('field', 'field'), ...drag('widget', 'widget')], 0],
    ['a widget’s press without mouse events, released over the surroundings, keeps it', false, drag('widget', 'overlay'), 0],
    ['a drag out, then a click on the surroundings: the click closes', false, [...drag('field', 'overlay'), ...drag('overlay', 'overlay')], 1],
    ['a touch on the surroundings closes', true, ['overlay'], 1],
    ['a touch inside keeps it', true, ['field'], 0],
  ])('%s (and with presses kept inside)', async (_name, touch, steps, closes) => {
    for (const keepPresses of [false, true]) {
      const withheld = (event: { preventDefault: () => void }) => event.preventDefault();
      const { onClose, view } = show({
        keepPresses,
        children: (
          <>
            <textarea aria-label="поле" />
            <div data-testid="widget" onPointerDown={withheld} />
          </>
        ),
      });
      const spots: Record<Spot, Element> = {
        field: screen.getByLabelText('поле'),
        widget: screen.getByTestId('widget'),
        overlay: screen.getByRole('presentation'),
      };
      const ui = userEvent.setup();
      for (const step of steps) {
        const target = spots[step.replace(/[<>]$/, '') as Spot];
        if (touch) await ui.pointer({ keys: '[TouchA]', target });
        else if (step.endsWith('>')) await ui.pointer({ keys: '[MouseLeft>]', target });
        else await ui.pointer([{ target }, { keys: '[/MouseLeft]', target }]);
      }
      expect(onClose, `keepPresses ${keepPresses}`).toHaveBeenCalledTimes(closes);
      view.unmount();
    }
  });
});
