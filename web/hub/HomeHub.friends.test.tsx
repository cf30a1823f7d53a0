import { act, fireEvent, render, screen, within } from '../testing/render';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { advance, fakeClient, flush, friend, HOME_HUB_CALLS, ME, NOW, type FakeClient } from '../testing/fakeClient';
import type { Friend, FriendRequest } from '../api/types';
import { HomeHub } from './HomeHub';
import { FRIENDS_POLL_MS } from './useFriends';

// The hub with its real friends page: the lists are read where the hub is
// drawn, and what the hub shows of them is counted from them.

let api: FakeClient;
const request = (user: Friend): FriendRequest => ({ from_user_id: user.id, user });

async function show() {
  render(<HomeHub user={ME} api={api.client} onUserUpdate={() => undefined} requestedDmUserId={null} onDmRequestHandled={() => undefined} />);
  await act(async () => undefined);
}

const nav = (name: string) => within(screen.getByRole('navigation', { name: 'Разделы' })).getByRole('button', { name: new RegExp(name) });
const summary = () => document.querySelector('.hub-toolbar-sub')?.textContent;
const friendsFigure = () => screen.getByText('Друзей').previousSibling?.textContent;

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(NOW);
  api = fakeClient({ user: ME, only: HOME_HUB_CALLS });
  api.getFriends.mockResolvedValue([friend(), friend(), friend()]);
  api.getFriendRequests.mockResolvedValue([request(friend())]);
});
afterEach(() => vi.useRealTimers());

describe('the hub’s friends page', () => {
  it('its lists are read when it is shown, not before; the toolbar and the profile count them', async () => {
    await show();
    await advance(FRIENDS_POLL_MS * 2);
    expect(api.count('getFriends') + api.count('getFriendRequests')).toBe(0);
    // The profile's own figure until a list is read.
    expect(friendsFigure()).toBe('2');

    fireEvent.click(nav('Друзья'));
    expect(summary()).toBe('Загрузка…');
    await flush();
    expect([api.count('getFriends'), api.count('getFriendRequests')]).toEqual([1, 1]);
    expect(summary()).toBe('3 друзей · 1 заявок');

    api.getFriends.mockResolvedValue([friend()]);
    await advance(FRIENDS_POLL_MS);
    expect(summary()).toBe('1 друг · 1 заявок');
    fireEvent.click(screen.getByRole('button', { name: 'Открыть профиль' }));
    expect(friendsFigure()).toBe('1');
  });

  it('hidden, it reads nothing; shown again, it loads both lists and starts on the list tab without a query', async () => {
    await show();
    fireEvent.click(nav('Друзья'));
    await flush();
    fireEvent.click(screen.getByRole('tab', { name: 'Поиск' }));
    fireEvent.change(screen.getByRole('searchbox', { name: 'Поиск пользователей' }), { target: { value: 'da' } });
    fireEvent.click(screen.getByRole('tab', { name: /Заявки/ }));

    fireEvent.click(nav('Лента'));
    const reads = [api.count('getFriends'), api.count('getFriendRequests')];
    await advance(FRIENDS_POLL_MS * 4);
    expect([api.count('getFriends'), api.count('getFriendRequests')]).toEqual(reads);

    fireEvent.click(nav('Друзья'));
    await flush();
    expect([api.count('getFriends'), api.count('getFriendRequests')]).toEqual([reads[0] + 1, reads[1] + 1]);
    expect(screen.getByRole('tab', { name: 'Друзья' })).toHaveAttribute('aria-selected', 'true');
    fireEvent.click(screen.getByRole('tab', { name: 'Поиск' }));
    expect(screen.getByRole('searchbox', { name: 'Поиск пользователей' })).toHaveValue('');
  });

  it('an open conversation stops the lists’ polls; the way back loads them again', async () => {
    await show();
    fireEvent.click(nav('Друзья'));
    await flush();
    fireEvent.click(screen.getAllByRole('button', { name: /Открыть переписку/ })[0]);
    await flush();
    const reads = [api.count('getFriends'), api.count('getFriendRequests')];
    await advance(FRIENDS_POLL_MS * 4);
    // The partner's own read every 30 s, and nothing of the lists.
    expect([api.count('getFriends'), api.count('getFriendRequests')]).toEqual([reads[0] + 4, reads[1]]);

    fireEvent.click(screen.getByRole('button', { name: 'Назад к списку друзей' }));
    await flush();
    expect([api.count('getFriends'), api.count('getFriendRequests')]).toEqual([reads[0] + 5, reads[1] + 1]);
    expect(summary()).toBe('3 друзей · 1 заявок');
  });
});
