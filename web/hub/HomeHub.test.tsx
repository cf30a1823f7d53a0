import { act, fireEvent, render, screen, within } from '../testing/render';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { advance, fakeClient, flush, friend as friendRecord, HOME_HUB_CALLS, ME, profileOf, type FakeClient } from '../testing/fakeClient';
import type { Friend, User } from '../api/types';
import { readFailedAgain } from '../shared/queries';
import { HomeHub } from './HomeHub';

// The friends panel and the conversation are pages of their own: here they
// only show whom they were given, and the hub's read of the friends page
// gives what the test reports through the panel.
vi.mock('./useFriends', async (original) => {
  const { useState } = await import('react');
  return {
    ...(await original<typeof import('./useFriends')>()),
    useFriends: () => {
      const [read, setRead] = useState({ loading: false, friendCount: null as number | null, requests: [] as unknown[] });
      return { ...read, report: (change: Partial<typeof read>) => setRead((shown) => ({ ...shown, ...change })) };
    },
  };
});
vi.mock('./FriendsPanel', () => ({
  FriendsPanel: (props: { friends: { report: (change: object) => void }; onOpenDm?: (f: Friend) => void }) => (
    <section aria-label="Друзья">
      <button onClick={() => props.onOpenDm?.({ id: 2, login: 'bob', display_name: 'Bob Carter', avatar_url: null, status: 'online', is_online: true, last_seen_at: new Date().toISOString() })}>open bob</button>
      <button onClick={() => props.friends.report({ friendCount: 5 })}>five friends</button>
      <button onClick={() => props.friends.report({ friendCount: 1 })}>one friend</button>
      <button onClick={() => props.friends.report({ requests: [{}, {}, {}] })}>three requests</button>
      <button onClick={() => props.friends.report({ loading: true })}>loading</button>
      <button onClick={() => props.friends.report({ loading: false })}>loaded</button>
    </section>
  ),
}));
vi.mock('./DmChat', () => ({
  DmChat: ({ friend: partner, currentUserId }: { friend: Friend; currentUserId: number }) => (
    <section aria-label="Личные сообщения">
      conversation of {currentUserId} with {partner.id}
    </section>
  ),
}));
vi.mock('./image/imageTools', async (original) => ({
  ...(await original<typeof import('./image/imageTools')>()),
  cropAvatarToDataUrl: vi.fn(async () => 'data:image/jpeg;base64,AVATAR'),
  cropBannerToDataUrl: vi.fn(async () => 'data:image/jpeg;base64,BANNER'),
}));
vi.mock('react-easy-crop', () => ({
  default: ({ onCropComplete }: { onCropComplete: (a: unknown, p: unknown) => void }) => (
    <button type="button" onClick={() => onCropComplete({}, { x: 0, y: 0, width: 10, height: 10 })}>
      place frame
    </button>
  ),
}));

let api: FakeClient;

/** A friend online now. */
const friend = (id: number, login: string, extra: Partial<Friend> = {}) =>
  friendRecord({ id, login, last_seen_at: new Date().toISOString(), ...extra });

/** The hub under a root that keeps the user it is handed, as the application's root does. */
function Root({ start, requested = null, onUserUpdate, onDmRequestHandled }: { start: User; requested?: number | null; onUserUpdate?: (u: User) => void; onDmRequestHandled?: () => void }) {
  const [user, setUser] = useState(start);
  return (
    <HomeHub
      user={user}
      api={api.client}
      onUserUpdate={(next) => {
        onUserUpdate?.(next);
        setUser(next);
      }}
      requestedDmUserId={requested}
      onDmRequestHandled={onDmRequestHandled ?? (() => undefined)}
    />
  );
}

async function show(props: Partial<Parameters<typeof Root>[0]> = {}) {
  const view = render(<Root start={ME} {...props} />);
  await act(async () => undefined);
  return view;
}

const nav = (name: string) => within(screen.getByRole('navigation', { name: name === 'Поддержка' || name === 'Настройки' ? 'Прочее' : 'Разделы' })).getByRole('button', { name: new RegExp(name) });
const toolbarTitle = () => screen.getAllByRole('heading', { level: 1 })[0].textContent;

beforeEach(() => {
  api = fakeClient({ user: ME, only: HOME_HUB_CALLS });
});

afterEach(() => {
  vi.useRealTimers();
});

describe('the hub’s polls', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });

  it('over two minutes: one profile load, the ping every 60 s, the unread count every 45 s, nothing else', async () => {
    await show();
    await advance(120_000);
    expect(api.count('getAccountProfile')).toBe(1);
    expect(api.count('pingPresence')).toBe(3); // 0, 60, 120 s
    expect(api.count('getDmUnreadCount')).toBe(3); // 0, 45, 90 s
    expect(api.count()).toBe(7);
  });

  it('an open conversation adds the partner re-read every 30 s, and only that', async () => {
    api.getFriends.mockResolvedValue([friend(2, 'bob')]);
    await show({ requested: 2 });
    expect(screen.getByText('conversation of 1 with 2')).toBeInTheDocument();
    const before = api.count('getFriends');
    await advance(120_000);
    // The request's lookup, the re-read at once, then at 30, 60, 90, 120 s.
    expect(before).toBe(2);
    expect(api.count('getFriends')).toBe(6);
    expect(api.count() - api.count('getFriends')).toBe(1 + 3 + 3);
  });

  it('the partner re-read stops when the conversation closes, and every poll when the hub goes away', async () => {
    api.getFriends.mockResolvedValue([friend(2, 'bob')]);
    const view = await show({ requested: 2 });
    fireEvent.click(screen.getByRole('button', { name: 'Назад к списку друзей' }));
    const friendsReads = api.count('getFriends');
    await advance(60_000);
    expect(api.count('getFriends')).toBe(friendsReads);
    view.unmount();
    const all = api.count();
    await advance(300_000);
    expect(api.count()).toBe(all);
  });

  it('the partner re-read refreshes the toolbar; a list without the partner keeps it', async () => {
    api.getFriends.mockResolvedValue([friend(2, 'bob', { display_name: 'Bob' })]);
    await show({ requested: 2 });
    expect(toolbarTitle()).toBe('Bob');
    api.getFriends.mockResolvedValue([friend(2, 'bob', { display_name: 'Robert', is_online: false, last_seen_at: null })]);
    await advance(30_000);
    expect(toolbarTitle()).toBe('Robert');
    expect(screen.getByText('Не в сети')).not.toHaveClass('hub-toolbar-sub--online');
    api.getFriends.mockResolvedValue([]);
    await advance(30_000);
    expect(toolbarTitle()).toBe('Robert');
    api.getFriends.mockResolvedValue({ not: 'a list' });
    await advance(30_000);
    expect(toolbarTitle()).toBe('Robert');
  });

  // One poll read at a time: a tick while a read is under way sends nothing.
  it('an unread read under way is not sent twice and shows when it answers; the back button\'s read replaces a poll\'s, whose older answer is dropped', async () => {
    api.getFriends.mockResolvedValue([friend(2, 'bob')]);
    const answers: ((count: number) => void)[] = [];
    api.getDmUnreadCount.mockImplementation(() => new Promise((resolve) => answers.push((count) => resolve({ count }))));
    await show({ requested: 2 });
    await advance(45_000);
    await advance(45_000);
    expect(answers).toHaveLength(1);
    const badge = () => document.querySelector('.hub-nav-badge')?.textContent ?? null;
    answers[0](2);
    await flush();
    expect(badge()).toBe('2');
    await advance(45_000);
    expect(answers).toHaveLength(2);
    fireEvent.click(screen.getByRole('button', { name: 'Назад к списку друзей' }));
    expect(answers).toHaveLength(3);
    answers[2](9);
    await flush();
    answers[1](5);
    await flush();
    expect(badge()).toBe('9');
  });

  it('a partner re-read under way is not sent twice and shows when it answers; once the conversation closed, its answer changes nothing', async () => {
    api.getFriends.mockResolvedValue([friend(2, 'bob', { display_name: 'Bob' })]);
    await show({ requested: 2 });
    const answers: ((name: string) => void)[] = [];
    api.getFriends.mockImplementation(
      () => new Promise((resolve) => answers.push((name) => resolve([friend(2, 'bob', { display_name: name })]))),
    );
    await advance(30_000);
    await advance(30_000);
    expect(answers).toHaveLength(1);
    answers[0]('Robert');
    await flush();
    expect(toolbarTitle()).toBe('Robert');
    await advance(30_000);
    expect(answers).toHaveLength(2);
    fireEvent.click(screen.getByRole('button', { name: 'Назад к списку друзей' }));
    answers[1]('Bobby');
    await flush();
    fireEvent.click(screen.getByText('open bob'));
    expect(toolbarTitle()).toBe('Bob Carter');
  });

  it('failures of the ping and the unread poll are dropped; the badge keeps its value', async () => {
    api.getDmUnreadCount.mockResolvedValue({ count: 4 });
    await show();
    expect(screen.getByLabelText('Непрочитанных сообщений: 4')).toHaveTextContent('4');
    api.getDmUnreadCount.mockRejectedValue(new Error('HTTP 502'));
    api.pingPresence.mockRejectedValue(new Error('HTTP 502'));
    await advance(90_000);
    expect(screen.getByLabelText('Непрочитанных сообщений: 4')).toBeInTheDocument();
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('a new client pings at once, and its minute starts from then; the old client pings no more', async () => {
    const hub = (client: FakeClient) => (
      <HomeHub user={ME} api={client.client} onUserUpdate={() => undefined} requestedDmUserId={null} onDmRequestHandled={() => undefined} />
    );
    const view = render(hub(api));
    await advance(30_000);
    const next = fakeClient({ user: ME, only: HOME_HUB_CALLS });
    view.rerender(hub(next));
    await flush();
    expect(next.count('pingPresence')).toBe(1);
    await advance(59_999);
    expect(next.count('pingPresence')).toBe(1);
    await advance(1);
    expect(next.count('pingPresence')).toBe(2);
    expect(api.count('pingPresence')).toBe(1);
  });

  it('the greeting stays as the hours pass', async () => {
    vi.setSystemTime(new Date(2026, 11, 16, 11, 59, 30));
    await show();
    expect(screen.getByText('Доброе утро,')).toBeInTheDocument();
    await advance(60_000);
    expect(screen.getByText('Доброе утро,')).toBeInTheDocument();
  });
});

describe('the unread badge', () => {
  it.each([
    [100, '99+'],
    [7, '7'],
  ])('a count of %d reads %s with the exact count in its label', async (count, text) => {
    api.getDmUnreadCount.mockResolvedValue({ count });
    await show();
    const badge = screen.getByLabelText(`Непрочитанных сообщений: ${count}`);
    expect(badge).toHaveTextContent(text);
    expect(nav('Друзья')).toContainElement(badge);
  });

  it('a count of 0 shows none', async () => {
    await show();
    expect(document.querySelector('.hub-nav-badge')).toBeNull();
  });

  it('the back button reads the count at once', async () => {
    api.getFriends.mockResolvedValue([friend(2, 'bob')]);
    await show({ requested: 2 });
    const reads = api.count('getDmUnreadCount');
    fireEvent.click(screen.getByRole('button', { name: 'Назад к списку друзей' }));
    await flush();
    expect(api.count('getDmUnreadCount')).toBe(reads + 1);
    expect(screen.getByRole('region', { name: 'Друзья' })).toBeInTheDocument();
  });
});

describe('navigation', () => {
  it('starts on the profile page, with its entries marked', async () => {
    await show();
    expect(screen.getByRole('region', { name: 'Главная' })).toHaveClass('hub');
    expect(toolbarTitle()).toBe('Профиль');
    expect(screen.getByRole('button', { name: /Панель/ })).toHaveClass('hub-nav-btn hub-nav-btn--profile-slot hub-nav-btn--active');
    expect(screen.getByText('Алиса')).toHaveClass('hub-username hub-username--active');
    expect(within(nav('Лента')).getByRole('presentation', { hidden: true })).toHaveClass('hub-nav-item-img');
    expect(nav('Поддержка')).toHaveTextContent('?Поддержка');
  });

  it.each([
    ['Лента', 'Лента'],
    ['Поддержка', 'Поддержка'],
    ['Настройки', 'Настройки'],
  ])('"%s" closes an open conversation', async (entry, title) => {
    await show();
    fireEvent.click(nav('Друзья'));
    fireEvent.click(screen.getByText('open bob'));
    expect(screen.getByText('conversation of 1 with 2')).toBeInTheDocument();
    fireEvent.click(nav(entry));
    expect(toolbarTitle()).toBe(title);
    expect(nav(entry)).toHaveClass('hub-nav-btn--active');
    fireEvent.click(nav('Друзья'));
    expect(screen.queryByText(/conversation of/)).toBeNull();
    expect(screen.getByRole('region', { name: 'Друзья' })).toBeInTheDocument();
  });

  it('the profile and back with "Друзья" shows the same conversation; the profile keeps its padded area', async () => {
    await show();
    fireEvent.click(nav('Друзья'));
    fireEvent.click(screen.getByText('open bob'));
    expect(document.querySelector('.hub-scroll')).toHaveClass('hub-scroll--full');
    fireEvent.click(screen.getByRole('button', { name: 'Открыть профиль' }));
    expect(toolbarTitle()).toBe('Профиль');
    expect(document.querySelector('.hub-scroll')).not.toHaveClass('hub-scroll--full');
    fireEvent.click(nav('Друзья'));
    expect(screen.getByText('conversation of 1 with 2')).toBeInTheDocument();
    expect(toolbarTitle()).toBe('Bob Carter');
  });

  it('choosing the page shown changes nothing', async () => {
    await show();
    fireEvent.click(nav('Лента'));
    const feed = screen.getByRole('region', { name: 'Лента' });
    fireEvent.click(nav('Лента'));
    expect(screen.getByRole('region', { name: 'Лента' })).toBe(feed);
  });

  it('the feed toolbar’s controls keep their own value', async () => {
    await show();
    fireEvent.click(nav('Лента'));
    await flush();
    // The feed loads once when shown; the controls add no load.
    const loads = api.count('getNotifications');
    const sort = screen.getByRole('combobox', { name: 'Сортировка' }) as HTMLSelectElement;
    expect(sort.value).toBe('recent');
    expect((screen.getByRole('combobox', { name: 'Источник' }) as HTMLSelectElement).value).toBe('all');
    fireEvent.change(sort, { target: { value: 'popular' } });
    fireEvent.change(screen.getByRole('searchbox', { name: 'Поиск в ленте' }), { target: { value: 'abc' } });
    await flush();
    expect(sort.value).toBe('popular');
    expect(api.count('getNotifications')).toBe(loads);
  });
});

describe('the friends summary', () => {
  it.each([
    [['one friend'], '1 друг'],
    [['five friends', 'three requests'], '5 друзей · 3 заявок'],
    [['loading'], 'Загрузка…'],
    [['loading', 'loaded'], '2 друзей'],
  ])('after %j: %s', async (reports, text) => {
    await show();
    fireEvent.click(nav('Друзья'));
    for (const report of reports) fireEvent.click(screen.getByText(report));
    expect(document.querySelector('.hub-toolbar-sub')).toHaveTextContent(text);
  });

  it('the count of the list read shows in the profile’s figure', async () => {
    await show();
    fireEvent.click(nav('Друзья'));
    fireEvent.click(screen.getByText('five friends'));
    fireEvent.click(screen.getByRole('button', { name: 'Открыть профиль' }));
    expect(screen.getByText('Друзей').previousSibling).toHaveTextContent('5');
  });
});

describe('the conversation request', () => {
  it('opens the friend’s conversation and reports the request handled once', async () => {
    api.getFriends.mockResolvedValue([friend(3, 'carol'), friend(2, 'bob')]);
    const handled = vi.fn();
    await show({ requested: 2, onDmRequestHandled: handled });
    expect(screen.getByText('conversation of 1 with 2')).toBeInTheDocument();
    expect(handled).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['a user who is no friend', () => api.getFriends.mockResolvedValue([friend(3, 'carol')])],
    ['a list that cannot be loaded', () => api.getFriends.mockRejectedValue(new Error('HTTP 500'))],
    ['an answer that is no list', () => api.getFriends.mockResolvedValue({ error: null })],
  ])('for %s shows the friends list and reports it handled once', async (_name, arrange) => {
    arrange();
    const handled = vi.fn();
    await show({ requested: 9, onDmRequestHandled: handled });
    expect(toolbarTitle()).toBe('Друзья');
    expect(screen.getByRole('region', { name: 'Друзья' })).toBeInTheDocument();
    expect(handled).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('a request that changes before its lookup ends is dropped', async () => {
    const answers: ((list: Friend[]) => void)[] = [];
    api.getFriends.mockImplementation(() => new Promise((resolve) => answers.push(resolve)));
    const handled = vi.fn();
    const view = render(<Root start={ME} requested={2} onDmRequestHandled={handled} />);
    view.rerender(<Root start={ME} requested={3} onDmRequestHandled={handled} />);
    await act(async () => answers[1]([friend(2, 'bob'), friend(3, 'carol')]));
    await act(async () => answers[0]([friend(2, 'bob'), friend(3, 'carol')]));
    expect(handled).toHaveBeenCalledTimes(1);
    expect(screen.getByText('conversation of 1 with 3')).toBeInTheDocument();
  });
});

describe('the profile load', () => {
  it('hands a changed user to the root, merged with the stored id', async () => {
    api.getAccountProfile.mockResolvedValue(profileOf({ ...ME, bio: 'с сервера', status: 'dnd' }));
    const updates = vi.fn();
    await show({ onUserUpdate: updates });
    expect(updates).toHaveBeenCalledTimes(1);
    expect(updates.mock.calls[0][0]).toEqual({ ...ME, bio: 'с сервера', status: 'dnd' });
  });

  it('an unchanged user is not handed on', async () => {
    const updates = vi.fn();
    await show({ onUserUpdate: updates });
    expect(updates).not.toHaveBeenCalled();
  });

  it.each([
    ['its message', new Error('Invalid token'), 'Invalid token'],
    ['the fixed text without one', {}, 'Не удалось загрузить профиль'],
  ])('a failure shows %s under the hero and keeps the placeholders', async (_name, failure, text) => {
    api.getAccountProfile.mockRejectedValue(failure);
    const updates = vi.fn();
    await show({ onUserUpdate: updates });
    expect(screen.getByRole('alert')).toHaveTextContent(text);
    expect(screen.getByRole('alert')).toHaveClass('hub-panel-error');
    expect(screen.getAllByText('…')).toHaveLength(3);
    expect(updates).not.toHaveBeenCalled();
  });

  it('a failed load reads again when the failed reads are asked again: the figures show and the failure goes', async () => {
    api.getAccountProfile.mockRejectedValue(new TypeError('Failed to fetch'));
    const { queryClient } = render(<Root start={ME} />);
    await act(async () => undefined);
    expect(screen.getByRole('alert')).toHaveTextContent('Failed to fetch');
    expect(screen.getAllByText('…')).toHaveLength(3);

    api.getAccountProfile.mockResolvedValue({ ...profileOf(ME), friends_count: 4 });
    await act(() => readFailedAgain(queryClient));
    expect(screen.queryByRole('alert')).toBeNull();
    expect(screen.queryAllByText('…')).toHaveLength(0);
    expect(screen.getByText('Друзей').parentElement).toHaveTextContent('4');
  });

  it('an answer that arrives after a new user record is compared with that record', async () => {
    let answer: (value: unknown) => void = () => undefined;
    api.getAccountProfile.mockImplementation(() => new Promise((resolve) => (answer = resolve)));
    const updates = vi.fn();
    const view = render(<HomeHub user={ME} api={api.client} onUserUpdate={updates} requestedDmUserId={null} onDmRequestHandled={() => undefined} />);
    // The status changed in the account menu meanwhile; the profile already says so.
    const idle = { ...ME, status: 'idle' as const };
    view.rerender(<HomeHub user={idle} api={api.client} onUserUpdate={updates} requestedDmUserId={null} onDmRequestHandled={() => undefined} />);
    await act(async () => answer(profileOf(idle)));
    expect(updates).not.toHaveBeenCalled();
    expect(api.count('getAccountProfile')).toBe(1);
  });

  it('an answer after the hub went away is dropped', async () => {
    let answer: (value: unknown) => void = () => undefined;
    api.getAccountProfile.mockImplementation(() => new Promise((resolve) => (answer = resolve)));
    const updates = vi.fn();
    const view = render(<Root start={ME} onUserUpdate={updates} />);
    view.unmount();
    await act(async () => answer(profileOf({ ...ME, bio: 'late' })));
    expect(updates).not.toHaveBeenCalled();
  });
});
