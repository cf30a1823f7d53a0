import { act, fireEvent, render, screen } from '../testing/render';
import userEvent from '@testing-library/user-event';
import type { User } from '../api/types';
import { AccountMenu } from './AccountMenu';
import { getAppVersion } from './appVersion';
import { fakeClient } from '../testing/fakeClient';
import { installFakeShell, type FakeShell } from '../testing/fakeShell';
import { TitleBarUserCluster } from './TitleBarUserCluster';

const alice: User = {
  id: 5,
  login: 'alice',
  display_name: 'Alice Liddell',
  avatar_url: null,
  banner_url: null,
  bio: null,
  status: 'idle',
};

let shell: FakeShell | null = null;
afterEach(() => {
  shell?.remove();
  shell = null;
});

describe('getAppVersion', () => {
  it('gives the built-in version outside the shell', async () => {
    await expect(getAppVersion()).resolves.toBe('0.2.12');
  });

  it('asks the shell through the version script, and falls back when the shell refuses', async () => {
    shell = installFakeShell();
    shell.answers['plugin:app|version'] = '9.8.7';
    await expect(getAppVersion()).resolves.toBe('9.8.7');
    expect(shell.invoke).toHaveBeenCalledWith('plugin:app|version', {});
    shell.answers['plugin:app|version'] = new Error('Command plugin:app|version not allowed by ACL');
    await expect(getAppVersion()).resolves.toBe('0.2.12');
  });
});

describe('AccountMenu', () => {
  it('shows who is signed in, the statuses, the version and log-out', async () => {
    const onLogout = vi.fn();
    const onStatusChange = vi.fn();
    const user = userEvent.setup();
    render(<AccountMenu user={alice} onLogout={onLogout} onStatusChange={onStatusChange} />);
    const trigger = screen.getByRole('button', { name: 'Аккаунт' });
    expect(trigger).toHaveAttribute('aria-haspopup', 'menu');
    expect(trigger).toHaveTextContent('Alice Liddell');
    await user.click(trigger);
    const menu = screen.getByRole('menu');
    expect(menu).toHaveTextContent('@alice');
    expect(menu.querySelector('.account-dropdown-status')).toHaveTextContent('Не активен');
    expect(screen.getByRole('group', { name: 'О программе' })).toHaveTextContent('О программеВерсия 0.2.12');
    const options = screen.getAllByRole('menuitemradio');
    expect(options.map((o) => o.textContent)).toEqual(['В сети', 'Не активен', 'Не беспокоить', 'Невидимый']);
    expect(options[1]).toHaveAttribute('aria-checked', 'true');
    expect(options[1]).toHaveClass('account-status-item--active');
    expect(options[1].querySelector('.account-status-check')).not.toBeNull();
    await user.click(options[1]);
    expect(onStatusChange).not.toHaveBeenCalled();
    await user.click(options[2]);
    expect(onStatusChange).toHaveBeenCalledExactlyOnceWith('dnd');
    expect(screen.getByRole('menu')).toBeInTheDocument();
    await user.click(screen.getByRole('menuitem', { name: 'Выйти' }));
    expect(onLogout).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole('menu')).toBeNull();
  });

  it('an unknown status marks no entry and reads "В сети"', async () => {
    render(<AccountMenu user={{ ...alice, status: 'away' as never }} onLogout={vi.fn()} />);
    fireEvent.click(screen.getByRole('button', { name: 'Аккаунт' }));
    expect(screen.queryByRole('menuitemradio', { checked: true })).toBeNull();
    expect(document.querySelector('.account-dropdown-status')).toHaveTextContent('В сети');
  });

  it('closes on Escape and on a mouse-down outside, not inside', () => {
    render(<AccountMenu user={alice} onLogout={vi.fn()} />);
    const trigger = screen.getByRole('button', { name: 'Аккаунт' });
    fireEvent.click(trigger);
    fireEvent.mouseDown(screen.getByRole('menu'));
    expect(screen.getByRole('menu')).toBeInTheDocument();
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(screen.queryByRole('menu')).toBeNull();
    fireEvent.click(trigger);
    fireEvent.mouseDown(document.body);
    expect(screen.queryByRole('menu')).toBeNull();
  });
});

describe('TitleBarUserCluster', () => {
  it('keeps several menus open until a press outside the cluster', async () => {
    render(
      <div>
        <TitleBarUserCluster user={alice} api={fakeClient()} onLogout={vi.fn()} onOpenDm={vi.fn()} />
        <p>content</p>
      </div>,
    );
    await act(async () => undefined);
    fireEvent.click(screen.getByRole('button', { name: 'Сообщения' }));
    fireEvent.mouseDown(screen.getByRole('button', { name: 'Уведомления' }));
    fireEvent.click(screen.getByRole('button', { name: 'Уведомления' }));
    fireEvent.mouseDown(screen.getByRole('button', { name: 'Аккаунт' }));
    fireEvent.click(screen.getByRole('button', { name: 'Аккаунт' }));
    await act(async () => undefined);
    expect(screen.getAllByRole('menu')).toHaveLength(3);
    fireEvent.mouseDown(screen.getByText('content'));
    expect(screen.queryAllByRole('menu')).toHaveLength(0);
  });
});
