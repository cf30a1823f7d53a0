import { act, fireEvent, render, screen, waitFor } from '../testing/render';
import userEvent from '@testing-library/user-event';
import { Breadcrumbs } from './Breadcrumbs';
import { installFakeShell, type FakeShell } from '../testing/fakeShell';
import { LogoutButton } from './LogoutButton';
import { TitleBar } from './TitleBar';
import { WindowMenu } from './WindowMenu';

let shell: FakeShell | null = null;
afterEach(() => {
  shell?.remove();
  shell = null;
});

const calls = (command: string) => shell!.invoke.mock.calls.filter(([name]) => name === command);

describe('Breadcrumbs', () => {
  it('renders nothing for an empty list', () => {
    const { container } = render(<Breadcrumbs items={[]} />);
    expect(container).toBeEmptyDOMElement();
  });

  it('shows actions as buttons, the last plain entry as the current page, "›" between', async () => {
    const home = vi.fn();
    render(<Breadcrumbs items={[{ label: 'Главная', onClick: home }, { label: 'Профиль' }]} />);
    const nav = screen.getByRole('navigation', { name: 'Путь' });
    expect(nav).toHaveTextContent('Главная›Профиль');
    await userEvent.click(screen.getByRole('button', { name: 'Главная' }));
    expect(home).toHaveBeenCalledTimes(1);
    const current = screen.getByText('Профиль');
    expect(current).toHaveAttribute('aria-current', 'page');
    expect(current).toHaveClass('titlebar-breadcrumb-segment', 'titlebar-breadcrumb-current');
    expect(nav.querySelector('.titlebar-breadcrumb-sep')).toHaveAttribute('aria-hidden', 'true');
  });
});

describe('TitleBar', () => {
  it('in a plain browser has no window menu, no drag area and no double-click action', () => {
    const { container } = render(<TitleBar breadcrumbs={[{ label: 'Вход' }]} onLogout={() => undefined} />);
    const header = container.querySelector('header')!;
    expect(header).toHaveClass('titlebar', 'titlebar--web');
    expect(container.querySelector('[data-nimbo-drag-region]')).toBeNull();
    expect(screen.queryByRole('button', { name: 'Управление окном' })).toBeNull();
    expect(screen.getByRole('button', { name: 'Выйти' })).toBeInTheDocument();
    fireEvent.doubleClick(header);
  });

  it('inside the shell marks the bar and spacer as drag areas; a double-click toggles once', async () => {
    shell = installFakeShell();
    const { container } = render(<TitleBar breadcrumbs={[{ label: 'Вход' }]} />);
    await screen.findByRole('button', { name: 'Управление окном' });
    const header = container.querySelector('header')!;
    expect(header).toHaveAttribute('data-nimbo-drag-region', 'true');
    expect(header).not.toHaveClass('titlebar--web');
    const spacer = container.querySelector('.titlebar-drag')!;
    expect(spacer).toHaveAttribute('data-nimbo-drag-region', 'true');
    fireEvent.mouseDown(spacer, { detail: 1 });
    fireEvent.mouseUp(spacer, { detail: 1 });
    fireEvent.mouseDown(spacer, { detail: 2 });
    fireEvent.mouseUp(spacer, { detail: 2 });
    fireEvent.doubleClick(spacer);
    expect(calls('plugin:window|toggle_maximize')).toEqual([['plugin:window|toggle_maximize', { label: 'main' }]]);
    // Double-clicks that bubble up from the breadcrumbs count as well.
    fireEvent.doubleClick(screen.getByText('Вход'));
    expect(calls('plugin:window|toggle_maximize')).toHaveLength(2);
  });

  it('a press that moved the window does not make the following double-click a toggle', async () => {
    shell = installFakeShell();
    const { container } = render(<TitleBar />);
    await screen.findByRole('button', { name: 'Управление окном' });
    const spacer = container.querySelector('.titlebar-drag')!;
    fireEvent.mouseDown(spacer, { detail: 1, buttons: 1 });
    fireEvent.mouseMove(spacer, { buttons: 1 });
    fireEvent.mouseUp(spacer, { detail: 1 });
    fireEvent.mouseDown(spacer, { detail: 2, buttons: 1 });
    fireEvent.doubleClick(spacer);
    expect(calls('plugin:window|toggle_maximize')).toHaveLength(0);
    // A new, still click sequence toggles again.
    fireEvent.mouseDown(spacer, { detail: 1 });
    fireEvent.mouseDown(spacer, { detail: 2 });
    fireEvent.doubleClick(spacer);
    expect(calls('plugin:window|toggle_maximize')).toHaveLength(1);
  });

  it('stops the mouse-down of its controls before the document', async () => {
    shell = installFakeShell();
    const onDocument = vi.fn();
    document.addEventListener('mousedown', onDocument);
    render(<TitleBar breadcrumbs={[{ label: 'Вход' }]} onLogout={() => undefined} />);
    for (const control of [
      screen.getByRole('navigation', { name: 'Путь' }),
      screen.getByRole('button', { name: 'Выйти' }),
      await screen.findByRole('button', { name: 'Управление окном' }),
    ]) {
      fireEvent.mouseDown(control);
    }
    expect(onDocument).not.toHaveBeenCalled();
    document.removeEventListener('mousedown', onDocument);
  });
});

describe('WindowMenu', () => {
  it('follows the maximised state, whatever changed it, and drives the window', async () => {
    shell = installFakeShell();
    let maximized = false;
    shell.answers['plugin:window|is_maximized'] = () => maximized;
    const user = userEvent.setup();
    render(<WindowMenu />);
    const trigger = screen.getByRole('button', { name: 'Управление окном' });
    expect(trigger).toHaveAttribute('aria-expanded', 'false');
    await user.click(trigger);
    expect(trigger).toHaveAttribute('aria-expanded', 'true');
    expect(screen.getByRole('button', { name: 'Развернуть' })).toHaveAttribute('tabindex', '0');
    await waitFor(() => expect(shell!.listeners('window-resized')).toBe(1));

    maximized = true;
    await act(async () => shell!.emit('window-resized', { width: 1920, height: 1080 }));
    const restore = await screen.findByRole('button', { name: 'Восстановить' });
    expect(restore.querySelector('.titlebar-icon')).toHaveClass('titlebar-icon--restore');
    await user.click(restore);
    expect(calls('plugin:window|toggle_maximize')).toHaveLength(1);
    expect(trigger).toHaveAttribute('aria-expanded', 'true');

    maximized = false;
    await act(async () => shell!.emit('window-resized', { width: 1280, height: 800 }));
    expect(await screen.findByRole('button', { name: 'Развернуть' })).toBeInTheDocument();

    await user.click(screen.getByRole('button', { name: 'Свернуть' }));
    expect(calls('plugin:window|minimize')).toHaveLength(1);
    expect(trigger).toHaveAttribute('aria-expanded', 'false');
    await user.click(trigger);
    await user.click(screen.getByRole('button', { name: 'Закрыть' }));
    expect(calls('plugin:window|close')).toHaveLength(1);
    expect(trigger).toHaveAttribute('aria-expanded', 'false');
  });

  it('closes on Escape and on a mouse-down outside, hides its tooltip and drawer while closed', async () => {
    shell = installFakeShell();
    const user = userEvent.setup();
    const { container } = render(<WindowMenu />);
    const trigger = screen.getByRole('button', { name: 'Управление окном' });
    const drawer = container.querySelector('.titlebar-controls-drawer')!;
    expect(drawer).toHaveAttribute('aria-hidden', 'true');
    await user.hover(trigger);
    expect(screen.getByRole('tooltip')).toHaveTextContent('Управление окном');
    await user.click(trigger);
    expect(screen.queryByRole('tooltip')).toBeNull();
    expect(drawer).toHaveClass('titlebar-controls-drawer--open');
    await user.keyboard('{Escape}');
    expect(trigger).toHaveAttribute('aria-expanded', 'false');
    await user.click(trigger);
    fireEvent.mouseDown(document.body);
    expect(trigger).toHaveAttribute('aria-expanded', 'false');
  });

  it('ends a resize subscription that arrives after unmounting', async () => {
    shell = installFakeShell();
    let arrive!: () => void;
    const unlisten = vi.fn();
    shell.invoke.mockImplementation(() => Promise.resolve(false));
    window.__NIMBO_SHELL__!.listen = vi.fn(
      () =>
        new Promise<() => void>((resolve) => {
          arrive = () => resolve(unlisten);
        }),
    );
    const { unmount } = render(<WindowMenu />);
    unmount();
    await act(async () => arrive());
    expect(unlisten).toHaveBeenCalledTimes(1);
  });

  it('leaves the state as it was when the query fails', async () => {
    shell = installFakeShell();
    shell.answers['plugin:window|is_maximized'] = new Error('Command plugin:window|is_maximized not allowed by ACL');
    render(<WindowMenu />);
    await act(async () => undefined);
    expect(screen.getByRole('button', { name: 'Развернуть', hidden: true })).toBeInTheDocument();
  });
});

describe('LogoutButton', () => {
  it('calls onLogout and shows its tooltip 8 px left of the button, centred on it', async () => {
    const onLogout = vi.fn();
    render(<LogoutButton onLogout={onLogout} />);
    const button = screen.getByRole('button', { name: 'Выйти' });
    const wrap = button.parentElement!;
    wrap.getBoundingClientRect = () => ({ top: 6, left: 900, height: 32, width: 32, right: 932, bottom: 38, x: 900, y: 6, toJSON: () => ({}) });
    fireEvent.mouseEnter(wrap);
    const tip = screen.getByRole('tooltip');
    expect(tip).toHaveTextContent('Выйти');
    expect(tip.parentElement).toBe(document.body);
    expect(tip.style.top).toBe('22px');
    expect(tip.style.left).toBe('892px');
    fireEvent.mouseLeave(wrap);
    expect(screen.queryByRole('tooltip')).toBeNull();
    await userEvent.click(button);
    expect(onLogout).toHaveBeenCalledTimes(1);
  });
});
