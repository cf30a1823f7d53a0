import { act, fireEvent, render, screen, within } from '../testing/render';
import type { Notification } from '../api/types';
import { deferred, fakeClient, flush, type FakeClient } from '../testing/fakeClient';
import { NOTIFICATION_POLL_MS, NotificationsDropdown } from './NotificationsDropdown';

const NOW = Date.parse('2026-03-15T12:00:00Z');

const note = (id: number, read: boolean, extra: Partial<Notification> = {}): Notification => ({
  id,
  type: 'friend_request_received',
  title: `Заявка ${id}`,
  body: `body ${id}`,
  created_at: new Date(NOW - 2 * 3600000).toISOString(),
  read_at: read ? '2026-03-14T00:00:00Z' : null,
  metadata: {},
  ...extra,
});

let api: FakeClient;
beforeEach(() => {
  vi.useFakeTimers({ now: NOW });
  api = fakeClient();
});
afterEach(() => vi.useRealTimers());

const bell = () => screen.getByRole('button', { name: 'Уведомления' });
const dot = () => document.querySelector('.titlebar-notify-dot');

describe('NotificationsDropdown', () => {
  it('polls the unread count at once and every 60 s; the dot shows while it is above 0', async () => {
    api.getNotificationUnreadCount.mockResolvedValueOnce({ count: 2 }).mockResolvedValueOnce({ count: 0 });
    const { unmount } = render(<NotificationsDropdown api={api} />);
    await flush();
    expect(dot()).not.toBeNull();
    await act(async () => vi.advanceTimersByTime(NOTIFICATION_POLL_MS - 1));
    expect(api.getNotificationUnreadCount).toHaveBeenCalledTimes(1);
    await act(async () => vi.advanceTimersByTime(1));
    expect(api.getNotificationUnreadCount).toHaveBeenCalledTimes(2);
    expect(dot()).toBeNull();
    unmount();
    await act(async () => vi.advanceTimersByTime(NOTIFICATION_POLL_MS * 2));
    expect(api.getNotificationUnreadCount).toHaveBeenCalledTimes(2);
  });

  it('lists the notifications: actor avatar or emoji, time, unread marks; marks one and then all read', async () => {
    api.getNotifications.mockResolvedValue([
      note(1, false, { metadata: { actor_user_id: 4, actor_login: 'bob', actor_display_name: 'Bob B' } }),
      note(2, false, { type: 'friend_request_accepted' }),
      note(3, true, { type: 'other' }),
    ]);
    render(<NotificationsDropdown api={api} />);
    fireEvent.click(bell());
    await flush();
    const items = screen.getAllByRole('menuitem');
    expect(items[0]).toHaveClass('notify-item--unread');
    expect(items[0].querySelector('.notify-item-avatar')).toHaveTextContent('BB');
    expect(items[0].querySelector('.user-status-dot--online')).not.toBeNull();
    expect(items[1].querySelector('.notify-item-emoji')).toHaveTextContent('🤝');
    expect(items[2].querySelector('.notify-item-emoji')).toHaveTextContent('🔔');
    expect(items[2]).not.toHaveClass('notify-item--unread');
    expect(items[0]).toHaveTextContent('2 ч. назад');
    expect(dot()).not.toBeNull();

    fireEvent.click(items[2]);
    await flush();
    expect(api.markNotificationRead).not.toHaveBeenCalled();
    fireEvent.click(items[0]);
    await flush();
    expect(api.markNotificationRead).toHaveBeenCalledWith(1);
    expect(screen.getAllByRole('menuitem')[0]).not.toHaveClass('notify-item--unread');
    expect(screen.getByRole('menu')).toBeInTheDocument();

    fireEvent.click(within(screen.getByRole('menu')).getByRole('button', { name: 'Прочитать все' }));
    await flush();
    expect(api.markAllNotificationsRead).toHaveBeenCalledTimes(1);
    expect(document.querySelectorAll('.notify-item--unread')).toHaveLength(0);
    expect(screen.queryByRole('button', { name: 'Прочитать все' })).toBeNull();
    expect(dot()).toBeNull();
  });

  it('after the last single mark the dot and "Прочитать все" disappear; a failed mark keeps the entry unread', async () => {
    api.getNotifications.mockResolvedValue([note(1, false), note(2, false)]);
    api.markNotificationRead.mockRejectedValueOnce(new Error('down')).mockResolvedValue(undefined);
    render(<NotificationsDropdown api={api} />);
    fireEvent.click(bell());
    await flush();
    fireEvent.click(screen.getAllByRole('menuitem')[0]);
    await flush();
    expect(screen.getAllByRole('menuitem')[0]).toHaveClass('notify-item--unread');
    for (const index of [0, 1]) {
      fireEvent.click(screen.getAllByRole('menuitem')[index]);
      await flush();
    }
    expect(dot()).toBeNull();
    expect(screen.queryByRole('button', { name: 'Прочитать все' })).toBeNull();
  });

  it('sends no mark for an id that is not a whole number, and lists none whose id is text', async () => {
    api.getNotifications.mockResolvedValue([note('5/../x' as never, false), note(5.5, false)]);
    render(<NotificationsDropdown api={api} />);
    fireEvent.click(bell());
    await flush();
    fireEvent.click(screen.getByRole('menuitem'));
    await flush();
    expect(api.markNotificationRead).not.toHaveBeenCalled();
  });

  it('shows the empty text and the failures of loading and of "Прочитать все"', async () => {
    render(<NotificationsDropdown api={api} />);
    fireEvent.click(bell());
    await flush();
    expect(screen.getByText('Пока нет новых уведомлений')).toBeInTheDocument();
    fireEvent.click(bell());
    api.getNotifications.mockRejectedValueOnce(new Error(''));
    fireEvent.click(bell());
    await flush();
    expect(screen.getByText('Не удалось загрузить уведомления')).toHaveClass('notify-empty--error');
    fireEvent.click(bell());
    api.getNotifications.mockResolvedValue([note(1, false)]);
    api.markAllNotificationsRead.mockRejectedValue(new Error(''));
    fireEvent.click(bell());
    await flush();
    fireEvent.click(screen.getByRole('button', { name: 'Прочитать все' }));
    await flush();
    expect(screen.getByText('Не удалось отметить прочитанными')).toBeInTheDocument();
    expect(screen.queryByRole('menuitem')).toBeNull();
  });
  it.each(['older first', 'newer first'])('overlapping loads of the menu (%s): an older load\'s answer is not shown', async (order) => {
    const older = deferred<Notification[]>();
    const newer = deferred<Notification[]>();
    api.getNotifications.mockReturnValueOnce(older.promise).mockReturnValueOnce(newer.promise);
    render(<NotificationsDropdown api={api} />);
    fireEvent.click(bell());
    fireEvent.click(bell());
    fireEvent.click(bell());
    const titles = () => screen.queryAllByRole('menuitem').map((item) => item.querySelector('.notify-item-title')?.textContent);
    if (order === 'older first') {
      older.resolve([note(1, true)]);
      await flush();
      expect(titles()).toEqual([]);
      expect(screen.getByText('Загрузка…')).toBeInTheDocument();
    }
    newer.resolve([note(2, true)]);
    await flush();
    older.resolve([note(1, true)]);
    await flush();
    expect(titles()).toEqual(['Заявка 2']);
  });
});
