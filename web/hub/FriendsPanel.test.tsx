import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen, within } from '../testing/render';
import { advance, ago, deferred, fakeClient, flush, friend, NOW } from '../testing/fakeClient';
import { UNEXPECTED_ANSWER_MESSAGE, type ApiClient } from '../api/client';
import type { Friend, FriendRequest } from '../api/types';
import { readFailedAgain } from '../shared/queries';
import { FriendsPanel } from './FriendsPanel';
import { FRIENDS_POLL_MS, useFriends, type FriendsPage } from './useFriends';

let api: ApiClient;
const m = <T extends (...args: never[]) => unknown>(fn: T) => vi.mocked(fn);
/** What useFriends gave at each render, oldest first. */
let outputs: FriendsPage[];

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(NOW);
  api = fakeClient();
  outputs = [];
});
afterEach(() => vi.useRealTimers());

const bob = () => friend({ id: 2, login: 'bob', display_name: 'Bob Carter', status: 'idle' });
const carol = () => friend({ id: 3, login: 'carol', display_name: 'Carol', status: 'dnd' });
const dave = () => friend({ id: 4, login: 'dave', display_name: null, is_online: false, last_seen_at: ago(3 * 3600e3) });
const erin = () => friend({ id: 5, login: 'erin', display_name: 'Erin Volkova' });
const request = (user: Friend): FriendRequest => ({ from_user_id: user.id, user });

interface HubProps {
  api: ApiClient;
  onOpenDm?: (friend: Friend) => void;
}

/** The panel as the hub draws it: read by useFriends and handed down; each render's reading is kept in `outputs`. */
function Hub({ api: client, onOpenDm }: HubProps) {
  const friends = useFriends(client, true);
  outputs.push(friends);
  return <FriendsPanel friends={friends} onOpenDm={onOpenDm} />;
}

/** The values one part of the reading took, each change once, in order. */
function changes<T>(pick: (page: FriendsPage) => T): T[] {
  return outputs.map(pick).filter((value, i, all) => i === 0 || !Object.is(value, all[i - 1]));
}
/** The friend counts the hub could take, one per change (none before a list was read). */
const counts = () => changes((page) => page.friendCount).filter((count) => count !== null);
const last = () => outputs[outputs.length - 1];

async function show(props: Partial<HubProps> = {}) {
  const view = render(<Hub api={api} {...props} />);
  await flush();
  return view;
}

const tab = (name: RegExp | string) => screen.getByRole('tab', { name });
const rowNames = () =>
  [...document.querySelectorAll('.hub-friend-row .hub-friend-name')].map((el) => el.textContent);
const errors = () => [...document.querySelectorAll('.hub-panel-error')].map((el) => el.textContent);

describe('FriendsPanel loading', () => {
  it('shows the loading text, then the friends in the server order, and gives the hub the counts and the loading', async () => {
    m(api.getFriends).mockResolvedValue([erin(), bob(), dave()]);
    m(api.getFriendRequests).mockResolvedValue([request(carol())]);
    render(<Hub api={api} />);
    expect(screen.getByText('Загрузка списка друзей…')).toHaveClass('hub-empty');
    await flush();
    expect(rowNames()).toEqual(['Erin Volkova', 'Bob Carter', 'Dave']);
    expect(changes((page) => page.loading)).toEqual([true, false]);
    expect(last().friendCount).toBe(3);
    expect(last().requests).toHaveLength(1);
    expect(tab(/Заявки/)).toHaveTextContent('Заявки1');
    expect(tab('Друзья')).toHaveAttribute('aria-selected', 'true');
  });

  it('shows the presence lines, the online class and the status dot only for friends who count as online', async () => {
    m(api.getFriends).mockResolvedValue([erin(), carol(), dave(), friend({ login: 'inv', status: 'invisible' })]);
    await show();
    const rows = [...document.querySelectorAll('.hub-friend-row')];
    const presence = rows.map((row) => row.querySelector('.hub-friend-presence')!);
    expect(presence.map((p) => p.textContent)).toEqual([
      'В сети',
      'Не беспокоить',
      'Был(а) в сети 3 ч. назад',
      'Был(а) в сети только что',
    ]);
    expect(presence.map((p) => p.classList.contains('hub-friend-presence--online'))).toEqual([true, false, false, false]);
    expect(rows.map((row) => row.querySelector('.user-status-dot')?.className ?? null)).toEqual([
      'user-status-dot user-status-dot--online',
      'user-status-dot user-status-dot--dnd',
      null,
      null,
    ]);
    expect(within(rows[2] as HTMLElement).getByText('@dave')).toHaveClass('hub-friend-login');
  });

  it('the request badge has no cap', async () => {
    m(api.getFriendRequests).mockResolvedValue(Array.from({ length: 150 }, () => request(friend())));
    await show();
    expect(document.querySelector('.hub-friends-tab-badge')).toHaveTextContent('150');
  });

  it.each([
    ['a server message', new Error('Invalid token'), 'Invalid token'],
    ['a failure without a message', 'boom', 'Не удалось загрузить данные'],
  ])('a failed full load shows %s above the tabs and the list tab its empty text', async (_name, failure, text) => {
    m(api.getFriends).mockRejectedValue(failure);
    await show();
    expect(errors()).toEqual([text]);
    expect(screen.getByText('У вас пока нет друзей. Найдите пользователей во вкладке «Поиск».')).toBeInTheDocument();
    expect(changes((page) => page.loading)).toEqual([true, false]);
  });

  it('after a failed full load the poll is quiet: the load error and the empty text stay while it runs', async () => {
    const poll = deferred<Friend[]>();
    m(api.getFriends).mockRejectedValueOnce(new Error('HTTP 502')).mockReturnValueOnce(poll.promise);
    await show();
    await advance(FRIENDS_POLL_MS);
    expect(api.getFriends).toHaveBeenCalledTimes(2);
    expect(errors()).toEqual(['HTTP 502']);
    expect(screen.getByText('У вас пока нет друзей. Найдите пользователей во вкладке «Поиск».')).toBeInTheDocument();
    expect(changes((page) => page.loading)).toEqual([true, false]);
    poll.resolve([bob()]);
    await flush();
    expect(rowNames()).toEqual(['Bob Carter']);
    expect(errors()).toEqual(['HTTP 502']);
  });

  it('ends loading as soon as one list fails; the other still stores its answer when it comes', async () => {
    const requests = deferred<FriendRequest[]>();
    m(api.getFriends).mockRejectedValue(new Error('HTTP 502'));
    m(api.getFriendRequests).mockReturnValue(requests.promise);
    await show();
    expect(changes((page) => page.loading)).toEqual([true, false]);
    requests.resolve([request(carol())]);
    await flush();
    expect(tab(/Заявки/)).toHaveTextContent('Заявки1');
  });

  it.each([
    ['null', null],
    ['an object', { error: null }],
    ['nothing', undefined],
  ])('a list reply that is %s is refused by the client: the load error, the empty list and no count', async (_name, reply) => {
    m(api.getFriends).mockResolvedValue(reply as never);
    m(api.getFriendRequests).mockResolvedValue(reply as never);
    await show();
    expect(errors()).toEqual([UNEXPECTED_ANSWER_MESSAGE]);
    expect(counts()).toEqual([]);
    expect(screen.getByText('У вас пока нет друзей. Найдите пользователей во вкладке «Поиск».')).toBeInTheDocument();
  });

  // A poll never overlaps a read of its list under way (it waits for it); a removal's reload replaces a poll's read.
  it('overlapping loads of a list apply only the one started last', async () => {
    const first = deferred<Friend[]>();
    const second = deferred<Friend[]>();
    m(api.getFriends).mockResolvedValueOnce([dave()]).mockReturnValueOnce(first.promise).mockReturnValueOnce(second.promise);
    await show();
    await advance(FRIENDS_POLL_MS);
    expect(api.getFriends).toHaveBeenCalledTimes(2);
    fireEvent.click(screen.getByRole('button', { name: 'Удалить' }));
    await flush();
    expect(api.getFriends).toHaveBeenCalledTimes(3);
    second.resolve([bob(), carol()]);
    await flush();
    first.resolve([bob()]);
    await flush();
    expect(rowNames()).toEqual(['Bob Carter', 'Carol']);
    expect(counts()).toEqual([1, 2]);
  });
});

describe('FriendsPanel when the server answers again', () => {
  it('a failed load reads both lists again: the list, its count and the requests return, the failure goes', async () => {
    m(api.getFriends).mockRejectedValue(new TypeError('Failed to fetch'));
    m(api.getFriendRequests).mockRejectedValue(new TypeError('Failed to fetch'));
    const { queryClient } = render(<Hub api={api} />);
    await flush();
    expect(errors()).toEqual(['Failed to fetch']);

    m(api.getFriends).mockResolvedValue([bob(), carol()]);
    m(api.getFriendRequests).mockResolvedValue([request(dave())]);
    await act(() => readFailedAgain(queryClient));
    await flush();
    expect(rowNames()).toEqual(['Bob Carter', 'Carol']);
    expect(last().friendCount).toBe(2);
    expect(tab(/Заявки/)).toHaveTextContent('Заявки1');
    expect(errors()).toEqual([]);
  });
});

describe('FriendsPanel polling', () => {
  it('reads the friends every 30 s and the requests only while their tab is open', async () => {
    await show();
    expect(api.getFriends).toHaveBeenCalledTimes(1);
    expect(api.getFriendRequests).toHaveBeenCalledTimes(1);
    await advance(FRIENDS_POLL_MS - 1);
    expect(api.getFriends).toHaveBeenCalledTimes(1);
    await advance(1);
    expect(api.getFriends).toHaveBeenCalledTimes(2);
    expect(api.getFriendRequests).toHaveBeenCalledTimes(1);

    fireEvent.click(tab(/Заявки/));
    await advance(FRIENDS_POLL_MS);
    expect(api.getFriends).toHaveBeenCalledTimes(3);
    expect(api.getFriendRequests).toHaveBeenCalledTimes(2);
  });

  it.each([
    ['list', 5, 1],
    ['requests', 5, 5],
  ] as const)('over two minutes on the %s tab it sends %i friend and %i request reads, nothing else', async (name, friendReads, requestReads) => {
    await show();
    if (name === 'requests') fireEvent.click(tab(/Заявки/));
    await advance(120000);
    expect(api.getFriends).toHaveBeenCalledTimes(friendReads);
    expect(api.getFriendRequests).toHaveBeenCalledTimes(requestReads);
    const others = Object.entries(api).filter(([key, fn]) => !['getFriends', 'getFriendRequests'].includes(key) && vi.mocked(fn).mock.calls.length > 0);
    expect(others).toEqual([]);
  });

  it('a server whose reads take longer than the poll: the friends load and later changes show', async () => {
    const stored = [bob()];
    m(api.getFriends).mockImplementation(() => {
      const answer = [...stored];
      return new Promise((resolve) => setTimeout(() => resolve(answer), FRIENDS_POLL_MS + 10000));
    });
    await show();
    await advance(FRIENDS_POLL_MS + 10000);
    expect(rowNames()).toEqual(['Bob Carter']);
    stored.push(erin());
    await advance(FRIENDS_POLL_MS * 3);
    expect(rowNames()).toEqual(['Bob Carter', 'Erin Volkova']);
    expect(last().friendCount).toBe(2);
  });

  it('starts the period again when the tab changes', async () => {
    await show();
    await advance(20000);
    fireEvent.click(tab(/Заявки/));
    await advance(20000);
    expect(api.getFriends).toHaveBeenCalledTimes(1);
    await advance(10000);
    expect(api.getFriends).toHaveBeenCalledTimes(2);
  });

  it('a failed poll is silent and keeps the list; the friend count follows each successful poll', async () => {
    m(api.getFriends).mockResolvedValueOnce([bob()]).mockRejectedValueOnce(new Error('HTTP 500')).mockResolvedValueOnce([bob(), erin()]);
    await show();
    await advance(FRIENDS_POLL_MS);
    expect(errors()).toEqual([]);
    expect(rowNames()).toEqual(['Bob Carter']);
    await advance(FRIENDS_POLL_MS);
    expect(counts()).toEqual([1, 2]);
  });

  it('stops polling when the panel goes away', async () => {
    const view = await show();
    view.unmount();
    await advance(FRIENDS_POLL_MS * 3);
    expect(api.getFriends).toHaveBeenCalledTimes(1);
  });

  it('calls the latest callbacks without loading again', async () => {
    m(api.getFriends).mockResolvedValue([bob()]);
    const first = vi.fn();
    const second = vi.fn();
    const view = await show({ onOpenDm: first });
    view.rerender(<Hub api={api} onOpenDm={second} />);
    await flush();
    fireEvent.click(screen.getByRole('button', { name: 'Открыть переписку с Bob Carter' }));
    expect(first).not.toHaveBeenCalled();
    expect(second).toHaveBeenCalledWith(expect.objectContaining({ id: 2 }));
    expect(api.getFriends).toHaveBeenCalledTimes(1);
  });
});

describe('FriendsPanel filters', () => {
  beforeEach(() => {
    m(api.getFriends).mockResolvedValue([bob(), carol(), dave(), erin()]);
  });

  it.each([
    ['', ['Bob Carter', 'Carol', 'Dave', 'Erin Volkova']],
    ['  CAR  ', ['Bob Carter', 'Carol']],
    ['volk', ['Erin Volkova']],
    ['dav', ['Dave']],
    ['ERIN', ['Erin Volkova']],
  ])('the name filter %j keeps the matching friends in order', async (text, names) => {
    await show();
    fireEvent.change(screen.getByRole('searchbox', { name: 'Фильтр списка друзей' }), { target: { value: text } });
    expect(rowNames()).toEqual(names);
  });

  it('a filter that keeps nobody says so', async () => {
    await show();
    fireEvent.change(screen.getByRole('searchbox', { name: 'Фильтр списка друзей' }), { target: { value: 'zzz' } });
    expect(screen.getByText('Никого не найдено по фильтру.')).toBeInTheDocument();
  });

  it('"В сети" keeps only the plainly online friends', async () => {
    await show();
    const online = screen.getByRole('radio', { name: 'В сети' });
    fireEvent.click(online);
    expect(online).toHaveAttribute('aria-checked', 'true');
    expect(rowNames()).toEqual(['Erin Volkova']);
    fireEvent.change(screen.getByRole('searchbox', { name: 'Фильтр списка друзей' }), { target: { value: 'bob' } });
    expect(screen.getByText('Никого из друзей сейчас нет в сети.')).toBeInTheDocument();
  });

  it('without friends the empty text is the same whatever the filters', async () => {
    m(api.getFriends).mockResolvedValue([]);
    await show();
    fireEvent.click(screen.getByRole('radio', { name: 'В сети' }));
    fireEvent.change(screen.getByRole('searchbox', { name: 'Фильтр списка друзей' }), { target: { value: 'x' } });
    expect(screen.getByText('У вас пока нет друзей. Найдите пользователей во вкладке «Поиск».')).toBeInTheDocument();
  });
});

describe('FriendsPanel search', () => {
  const field = () => screen.getByRole('searchbox', { name: 'Поиск пользователей' });
  const type = (value: string) => fireEvent.change(field(), { target: { value } });

  it.each(['', 'a', '  a  '])('the query %j sends nothing', async (text) => {
    await show();
    fireEvent.click(tab('Поиск'));
    type(text);
    await advance(1000);
    expect(api.searchUsers).not.toHaveBeenCalled();
    expect(screen.getByText('Введите минимум 2 символа для поиска.')).toBeInTheDocument();
  });

  it('waits 300 ms after the last change and sends the trimmed query once', async () => {
    m(api.searchUsers).mockResolvedValue([dave()]);
    await show();
    fireEvent.click(tab('Поиск'));
    type('ab');
    expect(screen.getByText('Поиск…')).toBeInTheDocument();
    await advance(200);
    type(' abc ');
    await advance(299);
    expect(api.searchUsers).not.toHaveBeenCalled();
    await advance(1);
    expect(m(api.searchUsers).mock.calls).toEqual([['abc']]);
    expect(rowNames()).toEqual(['Dave']);
  });

  it.each(['newer', 'older'])('an answer for an older query is dropped (the %s one answers first)', async (first) => {
    const older = deferred<Friend[]>();
    const newer = deferred<Friend[]>();
    m(api.searchUsers).mockReturnValueOnce(older.promise).mockReturnValueOnce(newer.promise);
    await show();
    fireEvent.click(tab('Поиск'));
    type('da');
    await advance(300);
    type('er');
    await advance(300);
    if (first === 'older') {
      older.resolve([dave()]);
      await flush();
      expect(screen.getByText('Поиск…')).toBeInTheDocument();
    }
    newer.resolve([erin()]);
    await flush();
    older.resolve([dave()]);
    await flush();
    expect(rowNames()).toEqual(['Erin Volkova']);
  });

  it('shows "Пользователи не найдены." for no hits', async () => {
    await show();
    fireEvent.click(tab('Поиск'));
    type('nobody');
    await advance(300);
    expect(screen.getByText('Пользователи не найдены.')).toBeInTheDocument();
  });

  it.each([
    [new Error('Unauthorized'), 'Unauthorized'],
    [{}, 'Ошибка поиска'],
  ])('a failed search shows its message above the tabs and empties the results', async (failure, text) => {
    m(api.searchUsers).mockResolvedValueOnce([dave()]).mockRejectedValueOnce(failure);
    await show();
    fireEvent.click(tab('Поиск'));
    type('da');
    await advance(300);
    type('dav');
    await advance(300);
    expect(errors()).toEqual([text]);
    expect(screen.getByText('Пользователи не найдены.')).toBeInTheDocument();
    fireEvent.click(tab('Друзья'));
    expect(errors()).toEqual([text]);
  });

  it('keeps query and results across tabs and searches again on return', async () => {
    m(api.searchUsers).mockResolvedValue([dave()]);
    await show();
    fireEvent.click(tab('Поиск'));
    type('da');
    await advance(300);
    fireEvent.click(tab('Друзья'));
    fireEvent.click(tab('Поиск'));
    expect(field()).toHaveValue('da');
    await advance(300);
    expect(api.searchUsers).toHaveBeenCalledTimes(2);
    expect(rowNames()).toEqual(['Dave']);
  });

  it('"Добавить" reads "…" while sending, then the user leaves the results', async () => {
    const sent = deferred<{ accepted: boolean }>();
    m(api.searchUsers).mockResolvedValue([dave(), erin()]);
    m(api.sendFriendRequest).mockReturnValue(sent.promise);
    await show();
    fireEvent.click(tab('Поиск'));
    type('e');
    type('ev');
    await advance(300);
    const [daveAdd, erinAdd] = screen.getAllByRole('button', { name: 'Добавить' });
    fireEvent.click(daveAdd);
    expect(daveAdd).toHaveTextContent('…');
    expect(daveAdd).toBeDisabled();
    expect(erinAdd).toBeEnabled();
    await flush();
    expect(m(api.sendFriendRequest).mock.calls).toEqual([[{ user_id: 4 }]]);
    sent.resolve({ accepted: false });
    await flush();
    expect(rowNames()).toEqual(['Erin Volkova']);
    expect(api.getFriends).toHaveBeenCalledTimes(1);
  });

  it('"Добавить" for someone who had asked already reloads both lists', async () => {
    m(api.searchUsers).mockResolvedValue([dave()]);
    m(api.getFriendRequests).mockResolvedValueOnce([request(dave())]).mockResolvedValue([]);
    m(api.sendFriendRequest).mockResolvedValue({ accepted: true });
    await show();
    m(api.getFriends).mockResolvedValue([dave()]);
    fireEvent.click(tab('Поиск'));
    type('da');
    await advance(300);
    fireEvent.click(screen.getByRole('button', { name: 'Добавить' }));
    await flush();
    expect(api.getFriends).toHaveBeenCalledTimes(2);
    expect(api.getFriendRequests).toHaveBeenCalledTimes(2);
    fireEvent.click(tab('Друзья'));
    expect(rowNames()).toEqual(['Dave']);
    expect(document.querySelector('.hub-friends-tab-badge')).toBeNull();
  });

  it('a failed "Добавить" keeps the user in the results and enables the button again', async () => {
    m(api.searchUsers).mockResolvedValue([dave()]);
    m(api.sendFriendRequest).mockRejectedValue('x');
    await show();
    fireEvent.click(tab('Поиск'));
    type('da');
    await advance(300);
    fireEvent.click(screen.getByRole('button', { name: 'Добавить' }));
    await flush();
    expect(errors()).toEqual(['Не удалось отправить заявку']);
    expect(screen.getByRole('button', { name: 'Добавить' })).toBeEnabled();
  });
});

describe('FriendsPanel actions', () => {
  it('"Принять" accepts the requester and loads both lists again', async () => {
    m(api.getFriendRequests).mockResolvedValueOnce([request(dave())]).mockResolvedValue([]);
    await show();
    m(api.getFriends).mockResolvedValue([dave()]);
    fireEvent.click(tab(/Заявки/));
    fireEvent.click(screen.getByRole('button', { name: 'Принять' }));
    await flush();
    expect(m(api.acceptFriendRequest).mock.calls).toEqual([[4]]);
    expect(screen.getByText('Входящих заявок пока нет.')).toBeInTheDocument();
    fireEvent.click(tab('Друзья'));
    expect(rowNames()).toEqual(['Dave']);
  });

  it('"Принять" is a full load: the page loads while it runs, and its failure is the load error and the action error; the lists keep what they held', async () => {
    m(api.getFriends).mockResolvedValueOnce([bob()]);
    m(api.getFriendRequests).mockResolvedValueOnce([request(dave())]);
    await show();
    const friends = deferred<Friend[]>();
    m(api.getFriends).mockReturnValueOnce(friends.promise);
    m(api.getFriendRequests).mockResolvedValueOnce([request(dave())]);
    fireEvent.click(tab(/Заявки/));
    fireEvent.click(screen.getByRole('button', { name: 'Принять' }));
    await flush();
    expect(last().loading).toBe(true);
    friends.reject(new Error('HTTP 502'));
    await flush();
    expect(changes((page) => page.loading)).toEqual([true, false, true, false]);
    expect(errors()).toEqual(['HTTP 502', 'HTTP 502']);
    fireEvent.click(tab('Друзья'));
    expect(rowNames()).toEqual(['Bob Carter']);
  });

  it('"Отклонить" rejects and loads only the requests', async () => {
    m(api.getFriendRequests).mockResolvedValueOnce([request(dave())]).mockResolvedValue([]);
    await show();
    fireEvent.click(tab(/Заявки/));
    fireEvent.click(screen.getByRole('button', { name: 'Отклонить' }));
    await flush();
    expect(m(api.rejectFriendRequest).mock.calls).toEqual([[4]]);
    expect(api.getFriendRequests).toHaveBeenCalledTimes(2);
    expect(api.getFriends).toHaveBeenCalledTimes(1);
  });

  it('"Удалить" removes without asking and loads the friends', async () => {
    m(api.getFriends).mockResolvedValueOnce([bob(), dave()]).mockResolvedValue([bob()]);
    await show();
    const row = screen.getByRole('button', { name: 'Открыть переписку с Dave' }).closest('li')!;
    fireEvent.click(within(row).getByRole('button', { name: 'Удалить' }));
    await flush();
    expect(m(api.removeFriend).mock.calls).toEqual([[4]]);
    expect(rowNames()).toEqual(['Bob Carter']);
  });

  it.each([
    ['Принять', 'acceptFriendRequest', 'Не удалось принять заявку'],
    ['Отклонить', 'rejectFriendRequest', 'Не удалось отклонить заявку'],
  ] as const)('a failed "%s" shows the server message, else its own text', async (label, method, text) => {
    m(api.getFriendRequests).mockResolvedValue([request(dave())]);
    await show();
    fireEvent.click(tab(/Заявки/));
    m(api[method]).mockRejectedValueOnce(new Error('Friend request not found'));
    fireEvent.click(screen.getByRole('button', { name: label }));
    await flush();
    expect(errors()).toEqual(['Friend request not found']);
    m(api[method]).mockRejectedValueOnce(undefined);
    fireEvent.click(screen.getByRole('button', { name: label }));
    await flush();
    expect(errors()).toEqual([text]);
  });

  it('a failed reload after a removal is the action error', async () => {
    m(api.getFriends).mockResolvedValueOnce([bob()]).mockRejectedValueOnce(new Error('HTTP 503'));
    await show();
    fireEvent.click(screen.getByRole('button', { name: 'Удалить' }));
    await flush();
    expect(errors()).toEqual(['HTTP 503']);
  });
});
