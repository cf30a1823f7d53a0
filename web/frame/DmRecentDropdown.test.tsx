import { act, fireEvent, render, screen } from '../testing/render';
import type { DmConversation } from '../api/types';
import { DM_UNREAD_POLL_MS, DmRecentDropdown } from './DmRecentDropdown';
import { deferred, fakeClient, flush, type FakeClient } from '../testing/fakeClient';

const NOW = Date.parse('2026-03-15T12:00:00Z');

const conv = (id: number, unread: number, minutesAgo = 5): DmConversation => ({
  friend: { id, login: `user${id}`, display_name: id === 1 ? 'Боб' : null, avatar_url: null, status: 'idle' },
  last_message: { id: id * 100, body: `text ${id}`, created_at: new Date(NOW - minutesAgo * 60000).toISOString() },
  unread_count: unread,
});

let api: FakeClient;
beforeEach(() => {
  vi.useFakeTimers({ now: NOW });
  api = fakeClient();
});
afterEach(() => vi.useRealTimers());

const open = async () => {
  fireEvent.click(screen.getByRole('button', { name: /^Сообщения/ }));
  await flush();
};

describe('DmRecentDropdown', () => {
  it('polls the unread count at once and every 45 s; 0 shows no badge, 150 shows "99+"', async () => {
    api.getDmUnreadCount.mockResolvedValueOnce({ count: 0 }).mockResolvedValueOnce({ count: 150 }).mockRejectedValueOnce(new Error('down'));
    const { unmount } = render(<DmRecentDropdown api={api} onOpenDm={vi.fn()} />);
    await flush();
    expect(api.getDmUnreadCount).toHaveBeenCalledTimes(1);
    expect(document.querySelector('.titlebar-msg-badge')).toBeNull();
    await act(async () => vi.advanceTimersByTime(DM_UNREAD_POLL_MS - 1));
    expect(api.getDmUnreadCount).toHaveBeenCalledTimes(1);
    await act(async () => vi.advanceTimersByTime(1));
    const badge = screen.getByLabelText('Непрочитанных сообщений: 150');
    expect(badge).toHaveTextContent('99+');
    // A failed poll keeps the last count.
    await act(async () => vi.advanceTimersByTime(DM_UNREAD_POLL_MS));
    expect(api.getDmUnreadCount).toHaveBeenCalledTimes(3);
    expect(screen.getByLabelText('Непрочитанных сообщений: 150')).toBeInTheDocument();
    unmount();
    await act(async () => vi.advanceTimersByTime(DM_UNREAD_POLL_MS * 3));
    expect(api.getDmUnreadCount).toHaveBeenCalledTimes(3);
  });

  it('restarts the poll for a new client', async () => {
    const { rerender } = render(<DmRecentDropdown api={api} onOpenDm={vi.fn()} />);
    await flush();
    const next = fakeClient();
    rerender(<DmRecentDropdown api={next} onOpenDm={vi.fn()} />);
    await flush();
    expect(next.getDmUnreadCount).toHaveBeenCalledTimes(1);
    await act(async () => vi.advanceTimersByTime(DM_UNREAD_POLL_MS));
    expect(api.getDmUnreadCount).toHaveBeenCalledTimes(1);
    expect(next.getDmUnreadCount).toHaveBeenCalledTimes(2);
  });

  it('loads the conversations at each opening; the badge becomes their sum until the next poll', async () => {
    api.getDmUnreadCount.mockResolvedValueOnce({ count: 12 }).mockResolvedValueOnce({ count: 4 });
    const list = Array.from({ length: 10 }, (_, i) => conv(i + 1, i === 0 ? 2 : i === 1 ? 1 : 0));
    api.getDmRecentConversations.mockResolvedValue(list);
    render(<DmRecentDropdown api={api} onOpenDm={vi.fn()} />);
    await flush();
    await open();
    expect(api.getDmRecentConversations).toHaveBeenCalledWith(10);
    expect(screen.getByRole('button', { name: /^Сообщения/ })).toHaveAttribute('aria-expanded', 'true');
    expect(screen.getByLabelText('Непрочитанных сообщений: 3', { selector: '.titlebar-msg-badge' })).toHaveTextContent('3');
    const rows = screen.getAllByRole('menuitem');
    expect(rows).toHaveLength(10);
    expect(rows[0]).toHaveClass('dm-recent-item--unread');
    expect(rows[0]).toHaveTextContent('Боб');
    expect(rows[0]).toHaveTextContent('5 мин. назад');
    expect(rows[0]).toHaveTextContent('text 1');
    expect(rows[1]).toHaveTextContent('User2');
    expect(rows[2]).not.toHaveClass('dm-recent-item--unread');
    await act(async () => vi.advanceTimersByTime(DM_UNREAD_POLL_MS));
    expect(screen.getByLabelText('Непрочитанных сообщений: 4', { selector: '.titlebar-msg-badge' })).toBeInTheDocument();
  });

  it('keeps the earlier rows when a reload finds the same conversations', async () => {
    api.getDmRecentConversations.mockResolvedValue([conv(1, 0)]);
    render(<DmRecentDropdown api={api} onOpenDm={vi.fn()} />);
    await open();
    expect(screen.getByRole('menuitem')).toHaveTextContent('5 мин. назад');
    vi.setSystemTime(NOW + 60 * 60000);
    fireEvent.click(screen.getByRole('button', { name: 'Обновить' }));
    await flush();
    expect(api.getDmRecentConversations).toHaveBeenCalledTimes(2);
    expect(screen.getByRole('menuitem')).toHaveTextContent('5 мин. назад');
    api.getDmRecentConversations.mockResolvedValue([conv(1, 1)]);
    fireEvent.click(screen.getByRole('button', { name: 'Обновить' }));
    await flush();
    expect(screen.getByRole('menuitem')).toHaveTextContent('1 ч. назад');
  });

  it('overlapping loads: an older answer after a newer one changes neither rows nor badge', async () => {
    const older = deferred<DmConversation[]>();
    const newer = deferred<DmConversation[]>();
    api.getDmRecentConversations.mockReturnValueOnce(older.promise).mockReturnValueOnce(newer.promise);
    render(<DmRecentDropdown api={api} onOpenDm={vi.fn()} />);
    await open();
    fireEvent.click(screen.getByRole('button', { name: 'Обновить' }));
    newer.resolve([conv(2, 4)]);
    await flush();
    older.resolve([conv(1, 1), conv(3, 1)]);
    await flush();
    expect(screen.getAllByRole('menuitem').map((item) => item.querySelector('.dm-recent-title')?.textContent)).toEqual(['User2']);
    expect(screen.getByLabelText('Непрочитанных сообщений: 4', { selector: '.titlebar-msg-badge' })).toBeInTheDocument();
  });

  it('shows loading, the empty text, and a failure with its message or the fixed text', async () => {
    const answer = deferred<DmConversation[]>();
    api.getDmRecentConversations.mockReturnValueOnce(answer.promise);
    render(<DmRecentDropdown api={api} onOpenDm={vi.fn()} />);
    await open();
    expect(screen.getByText('Загрузка…')).toHaveClass('notify-empty');
    await act(async () => answer.resolve([]));
    expect(screen.getByText('Нет сообщений')).toBeInTheDocument();
    api.getDmRecentConversations.mockRejectedValueOnce(new Error('HTTP 500'));
    fireEvent.click(screen.getByRole('button', { name: 'Обновить' }));
    await flush();
    expect(screen.getByText('HTTP 500')).toHaveClass('notify-empty', 'notify-empty--error');
    api.getDmRecentConversations.mockRejectedValueOnce(new Error(''));
    fireEvent.click(screen.getByRole('button', { name: 'Обновить' }));
    await flush();
    expect(screen.getByText('Не удалось загрузить сообщения')).toBeInTheDocument();
  });

  it('lists no conversation without a last message or a friend, or whose friend id is text; one whose id is not whole opens nothing', async () => {
    const onOpenDm = vi.fn();
    api.getDmRecentConversations.mockResolvedValue([
      { friend: conv(1, 0).friend } as DmConversation,
      { last_message: conv(2, 0).last_message, unread_count: 1 } as DmConversation,
      { ...conv(3, 0), friend: { ...conv(3, 0).friend, id: '3/../x' as never } },
      { ...conv(4, 0), friend: { ...conv(4, 0).friend, id: 4.5 } },
      conv(5, 0),
    ]);
    render(<DmRecentDropdown api={api} onOpenDm={onOpenDm} />);
    await open();
    const rows = screen.getAllByRole('menuitem');
    expect(rows).toHaveLength(2);
    fireEvent.click(rows[0]);
    expect(onOpenDm).not.toHaveBeenCalled();
    await open();
    fireEvent.click(screen.getAllByRole('menuitem')[1]);
    expect(onOpenDm).toHaveBeenCalledWith(5);
  });

  it.each([
    ['absent', undefined, 'no dot', null],
    ['null', null, 'no dot', null],
    ['empty', '', 'no dot', null],
    ['"idle"', 'idle', 'its dot', 'user-status-dot--idle'],
    ['unknown', 'away', 'a dot without a colour of its own', 'user-status-dot--away'],
  ])('a row whose friend\'s status is %s shows %s', async (_name, status, _shows, dot) => {
    const row = conv(1, 0);
    api.getDmRecentConversations.mockResolvedValue([{ ...row, friend: { ...row.friend, status: status as never } }]);
    render(<DmRecentDropdown api={api} onOpenDm={vi.fn()} />);
    await open();
    const shown = screen.getByRole('menuitem').querySelector('.user-status-dot');
    if (dot === null) expect(shown).toBeNull();
    else expect(shown).toHaveClass(dot);
  });

  it('picking a conversation closes the menu and hands over the friend id', async () => {
    const onOpenDm = vi.fn();
    api.getDmRecentConversations.mockResolvedValue([conv(7, 0)]);
    render(<DmRecentDropdown api={api} onOpenDm={onOpenDm} />);
    await open();
    fireEvent.click(screen.getByRole('menuitem'));
    expect(onOpenDm).toHaveBeenCalledWith(7);
    expect(screen.queryByRole('menu')).toBeNull();
  });

  it('closes on a mouse-down outside it, not inside or on stopped presses, and not on Escape', async () => {
    render(
      <div>
        <DmRecentDropdown api={api} onOpenDm={vi.fn()} />
        <p>content</p>
      </div>,
    );
    await open();
    fireEvent.mouseDown(screen.getByRole('menu'));
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(screen.getByRole('menu')).toBeInTheDocument();
    fireEvent.mouseDown(screen.getByText('content'));
    expect(screen.queryByRole('menu')).toBeNull();
  });
});
