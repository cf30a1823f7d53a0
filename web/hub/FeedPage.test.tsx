import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen } from '../testing/render';
import { ago, deferred, fakeClient, flush, NOW } from '../testing/fakeClient';
import { UNEXPECTED_ANSWER_MESSAGE, type ApiClient } from '../api/client';
import type { Notification } from '../api/types';
import { readFailedAgain } from '../shared/queries';
import { FeedEntry, FeedPage, feedEventText } from './FeedPage';

let api: ApiClient;
const m = <T extends (...args: never[]) => unknown>(fn: T) => vi.mocked(fn);

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(NOW);
  api = fakeClient();
});
afterEach(() => vi.useRealTimers());

function note(over: Partial<Notification> = {}): Notification {
  return { id: 1, type: 'system', title: 'Добро пожаловать в Nimbo', body: 'b', created_at: ago(120000), read_at: null, ...over };
}
const actor = { actor_user_id: 4, actor_login: 'dave', actor_display_name: 'Dave D', actor_avatar_url: null };

describe('feed helpers', () => {
  it.each([
    ['accepted, with a display name', note({ type: 'friend_request_accepted', metadata: actor }), 'Вы и Dave D теперь друзья'],
    ['received, login only', note({ type: 'friend_request_received', metadata: { ...actor, actor_display_name: '' } }), 'dave отправил(а) заявку в друзья'],
    ['received, nobody named', note({ type: 'friend_request_received', metadata: {} }), 'Пользователь отправил(а) заявку в друзья'],
    ['received, no metadata', note({ type: 'friend_request_received' }), 'Пользователь отправил(а) заявку в друзья'],
    ['another type shows its title', note({ type: 'mention', title: 'bob упомянул вас', metadata: actor }), 'bob упомянул вас'],
  ])('feedEventText: %s', (_name, item, text) => {
    expect(feedEventText(item)).toBe(text);
  });
});

describe('FeedEntry', () => {
  it('an actor shows the avatar with an online dot, whatever the type', () => {
    const { container } = render(<FeedEntry item={note({ type: 'mention', metadata: actor })} />);
    expect(container.querySelector('.hub-feed-avatar')).toHaveAttribute('aria-hidden', 'true');
    expect(container.querySelector('.hub-feed-avatar-img')).not.toBeNull();
    expect(container.querySelector('.user-status-dot--online')).not.toBeNull();
    expect(container.querySelector('.hub-feed-avatar-emoji')).toBeNull();
  });

  it('without an actor shows the emoji of the type, the sentence and the time', () => {
    const { container } = render(<FeedEntry item={note({ type: 'friend_request_received', metadata: {} })} />);
    expect(container.querySelector('.hub-feed-avatar-emoji')).toHaveTextContent('👋');
    expect(container.querySelector('.hub-feed-text')).toHaveTextContent('Пользователь отправил(а) заявку в друзья');
    expect(container.querySelector('.hub-feed-time')).toHaveTextContent('2 мин. назад');
  });
});

describe('FeedPage', () => {
  const refresh = () => screen.getByRole('button', { name: /Обнов/ });
  const texts = () => [...document.querySelectorAll('.hub-feed-text')].map((el) => el.textContent);

  it('loads once when shown, lists the notifications in reply order, and polls nothing', async () => {
    m(api.getNotifications).mockResolvedValue([note({ id: 2, title: 'B' }), note({ id: 1, title: 'A' })]);
    render(<FeedPage api={api} />);
    expect(screen.getByRole('status')).toHaveTextContent('Загрузка…');
    expect(refresh()).toHaveTextContent('Обновление…');
    expect(refresh()).toBeDisabled();
    await flush();
    expect(screen.getByRole('heading', { name: 'Лента' })).toHaveAttribute('id', 'feed-heading');
    expect(texts()).toEqual(['B', 'A']);
    expect(refresh()).toHaveTextContent('Обновить');
    await vi.advanceTimersByTimeAsync(10 * 60000);
    expect(api.getNotifications).toHaveBeenCalledTimes(1);
  });

  it('an empty reply shows "Пока нет событий"; one that is not a list is refused by the client, and its failure shows', async () => {
    m(api.getNotifications).mockResolvedValue([]);
    const view = render(<FeedPage api={api} />);
    await flush();
    expect(screen.getByRole('status')).toHaveTextContent('Пока нет событий');
    view.unmount();
    m(api.getNotifications).mockResolvedValue({ items: [] } as never);
    render(<FeedPage api={api} />);
    await flush();
    expect(screen.getByRole('alert')).toHaveTextContent(UNEXPECTED_ANSWER_MESSAGE);
  });

  it('keeps the items while reloading; a failed reload replaces the list by the error until a load succeeds', async () => {
    const reload = deferred<Notification[]>();
    m(api.getNotifications).mockResolvedValueOnce([note()]).mockReturnValueOnce(reload.promise).mockResolvedValueOnce([note({ title: 'again' })]);
    render(<FeedPage api={api} />);
    await flush();
    fireEvent.click(refresh());
    expect(texts()).toEqual(['Добро пожаловать в Nimbo']);
    reload.reject(new Error('HTTP 502'));
    await flush();
    expect(screen.getByRole('alert')).toHaveTextContent('HTTP 502');
    expect(screen.getByRole('alert')).toHaveClass('hub-empty hub-empty--error');
    expect(texts()).toEqual([]);
    fireEvent.click(refresh());
    await flush();
    expect(screen.queryByRole('alert')).toBeNull();
    expect(texts()).toEqual(['again']);
  });

  it('a failed load read again with the failed reads is quiet until it answers', async () => {
    const again = deferred<Notification[]>();
    m(api.getNotifications).mockRejectedValueOnce(new Error('HTTP 502')).mockReturnValueOnce(again.promise);
    const { queryClient } = render(<FeedPage api={api} />);
    await flush();
    await act(async () => void readFailedAgain(queryClient));
    expect(api.getNotifications).toHaveBeenCalledTimes(2);
    expect(screen.getByRole('alert')).toHaveTextContent('HTTP 502');
    expect(refresh()).toHaveTextContent('Обновить');
    again.resolve([note()]);
    await flush();
    expect(texts()).toEqual(['Добро пожаловать в Nimbo']);
  });

  it('a failure without a message shows the page text', async () => {
    m(api.getNotifications).mockRejectedValue(undefined);
    render(<FeedPage api={api} />);
    await flush();
    expect(screen.getByRole('alert')).toHaveTextContent('Не удалось загрузить события');
  });

  it.each(['after', 'before'])('a load of an earlier client that answers late is dropped (%s the new one)', async (when) => {
    const first = deferred<Notification[]>();
    const second = deferred<Notification[]>();
    const next = fakeClient();
    m(api.getNotifications).mockReturnValue(first.promise);
    m(next.getNotifications).mockReturnValue(second.promise);
    const view = render(<FeedPage api={api} />);
    view.rerender(<FeedPage api={next} />);
    if (when === 'before') {
      first.resolve([note({ title: 'late' })]);
      await flush();
      expect(screen.getByRole('status')).toHaveTextContent('Загрузка…');
    }
    second.resolve([note({ title: 'new' })]);
    await flush();
    first.resolve([note({ title: 'late' })]);
    await flush();
    expect(texts()).toEqual(['new']);
  });
});
