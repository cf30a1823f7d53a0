import { act, render, screen, waitFor, within } from '../testing/render';
import userEvent from '@testing-library/user-event';
import type { AccountProfile, User } from '../api/types';
import { deferred, fakeClient, type FakeClient } from '../testing/fakeClient';
import { alice, jwt, profile } from '../testing/testRecords';

let api: FakeClient;
const startupPage = { value: 'home' as 'home' | 'messenger' };
// The shell as the page sees it: whether the page runs in it, its copy of the
// remembered session, and an earlier version's row in the local store.
type Copy = { token: string; user: string };
const localStore: { has: boolean; copy: Copy | null; row: Copy | null } = { has: false, copy: null, row: null };

vi.mock('../api/client', async (original) => ({
  ...(await original<typeof import('../api/client')>()),
  createApiClient: () => api,
}));
vi.mock('../store/localDb', () => ({
  openLocalDb: vi.fn(() => Promise.resolve()),
  loadStartupPage: vi.fn(() => Promise.resolve(startupPage.value)),
  takeRememberedRow: vi.fn(() => {
    const row = localStore.row;
    localStore.row = null;
    return Promise.resolve(row);
  }),
}));
vi.mock('../store/rememberedSession', () => ({
  keepsSessionCopy: () => localStore.has,
  readRememberedSession: vi.fn(() => Promise.resolve(localStore.copy)),
  rememberSession: vi.fn((copy: Copy) => {
    localStore.copy = copy;
    return Promise.resolve();
  }),
  forgetRememberedSession: vi.fn(() => {
    localStore.copy = null;
    return Promise.resolve();
  }),
}));
vi.mock('../hub/HomeHub', async () => {
  const { useQuery } = await import('@tanstack/react-query');
  return {
    HomeHub: (props: { user: User; requestedDmUserId: number | null }) => {
      if (props.user.bio === 'breaks the hub') throw new Error('drawing failed');
      // A read of the hub's that always fails: how often it was read again is how often the root asked for the failed reads.
      const { errorUpdateCount } = useQuery({ queryKey: ['hub', 'probe'], queryFn: () => Promise.reject(new Error('down')) });
      return (
        <section className="hub" data-testid="home-hub" data-dm={String(props.requestedDmUserId)} data-again={Math.max(0, errorUpdateCount - 1)}>
          {props.user.login}
        </section>
      );
    },
  };
});
vi.mock('../messenger/MessengerWorkspace', () => ({
  MessengerWorkspace: (props: { group: { name: string } }) => <section data-testid="messenger">{props.group.name}</section>,
}));
vi.mock('../auth/AuthScreen', () => ({
  AuthScreen: (props: { onAuthenticated: (token: string, user: User) => void }) => (
    <button type="button" onClick={() => props.onAuthenticated('new-token', { ...alice, login: 'fresh' })}>
      sign in
    </button>
  ),
}));

const { App } = await import('./App');
const { apiError } = await import('../api/client');
const { SESSION_RETRY_MS } = await import('./useSessionRecheck');
const { requestSessionCheck } = await import('../store/sessionCheck');

function storeSession(token: string, user: User | null) {
  localStorage.setItem('nimbo_remember_me', 'true');
  localStorage.setItem('nimbo_token', token);
  if (user) localStorage.setItem('nimbo_user', JSON.stringify(user));
}

const storedUser = () => JSON.parse(localStorage.getItem('nimbo_user') ?? 'null');

beforeEach(() => {
  api = fakeClient();
  startupPage.value = 'home';
  localStore.has = false;
  localStore.copy = null;
  localStore.row = null;
});

afterEach(() => {
  localStorage.clear();
  sessionStorage.clear();
});

describe('start', () => {
  it('without a token shows the sign-in screen with "Вход" and no rail', () => {
    render(<App />);
    expect(screen.getByRole('button', { name: 'sign in' })).toBeInTheDocument();
    expect(screen.getByRole('navigation', { name: 'Путь' })).toHaveTextContent('Вход');
    expect(screen.queryByRole('navigation', { name: 'Серверы' })).toBeNull();
    expect(api.getAccountProfile).not.toHaveBeenCalled();
  });

  it('with a good stored session: "Загрузка…", then the frame, then a second profile read', async () => {
    storeSession('tok', alice);
    const check = deferred<AccountProfile>();
    api.getAccountProfile.mockReturnValueOnce(check.promise).mockResolvedValue(profile({ bio: 'hi', display_name: 'Alice L.' }));
    render(<App />);
    expect(screen.getByText('Загрузка…')).toBeInTheDocument();
    expect(screen.getByRole('navigation', { name: 'Путь' })).toHaveTextContent('Вход');
    await act(async () => check.resolve(profile({ bio: 'hi' })));
    expect(await screen.findByTestId('home-hub')).toHaveTextContent('alice');
    expect(screen.getByRole('navigation', { name: 'Путь' })).toHaveTextContent('Главная›Профиль');
    expect(screen.getByRole('navigation', { name: 'Серверы' })).toBeInTheDocument();
    await waitFor(() => expect(api.getAccountProfile).toHaveBeenCalledTimes(2));
    await waitFor(() => expect(storedUser()).toMatchObject({ id: 5, bio: 'hi', display_name: 'Alice L.' }));
    expect(screen.getByRole('button', { name: 'Аккаунт' })).toHaveTextContent('Alice L.');
  });

  it('forms the user from the token when none is stored, and saves it', async () => {
    storeSession(jwt({ id: 9, login: 'zed' }), null);
    api.getAccountProfile.mockResolvedValue(profile({ login: 'zed', display_name: 'Zed' }));
    render(<App />);
    expect(storedUser()).toMatchObject({ id: 9, login: 'zed' });
    await waitFor(() => expect(storedUser()).toMatchObject({ id: 9, login: 'zed', display_name: 'Zed' }));
  });

  it('a token that names no user, with none stored, gives the frame without rail or cluster, and log-out', async () => {
    storeSession('not-a-jwt', null);
    api.getAccountProfile.mockResolvedValue(profile());
    render(<App />);
    expect(await screen.findByRole('button', { name: 'Выйти' })).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'Аккаунт' })).toBeNull();
    expect(screen.queryByRole('navigation', { name: 'Серверы' })).toBeNull();
    expect(document.querySelector('main.app-main')).toBeEmptyDOMElement();
    expect(localStorage.getItem('nimbo_user')).toBeNull();
  });

  it.each([
    ['401', 401],
    ['403', 403],
  ])('a refused token (%s) clears the session and shows the sign-in screen', async (_name, status) => {
    storeSession('tok', alice);
    api.getAccountProfile.mockRejectedValue(apiError('Unauthorized', status));
    render(<App />);
    expect(await screen.findByRole('button', { name: 'sign in' })).toBeInTheDocument();
    expect(localStorage.getItem('nimbo_token')).toBeNull();
    expect(localStorage.getItem('nimbo_user')).toBeNull();
    expect(localStorage.getItem('nimbo_remember_me')).toBe('true');
    expect(screen.getByRole('navigation', { name: 'Путь' })).toHaveTextContent('Вход');
  });

  it.each([
    ['a network failure', new TypeError('Failed to fetch')],
    ['an HTML answer', new Error('API недоступен — проверьте, что backend запущен')],
    ['a 502', apiError('HTTP 502', 502)],
  ])('the server down (%s) keeps the session and shows the frame with the stored user', async (_name, failure) => {
    storeSession('tok', alice);
    api.getAccountProfile.mockRejectedValue(failure);
    render(<App />);
    expect(await screen.findByTestId('home-hub')).toHaveTextContent('alice');
    expect(localStorage.getItem('nimbo_token')).toBe('tok');
    expect(storedUser()).toEqual(alice);
    expect(screen.getByRole('button', { name: 'Аккаунт' })).toHaveTextContent('Alice');
  });

  it.each([
    ['null', null],
    ['an empty body', undefined],
    ['an empty object', {}],
    ['a list', []],
    ['an object without a login', { display_name: 'Alice', status: 'idle' }],
    ['a login that is no text', { login: 42 }],
    ['an empty login', profile({ login: '' })],
  ])('a profile answer that names no user (%s) keeps the session and the stored user, at the check and at the refresh', async (_name, answer) => {
    storeSession('tok', alice);
    api.getAccountProfile.mockResolvedValue(answer);
    render(<App />);
    expect(await screen.findByTestId('home-hub')).toHaveTextContent('alice');
    await waitFor(() => expect(api.getAccountProfile).toHaveBeenCalledTimes(2));
    await act(async () => undefined);
    expect(screen.getByRole('button', { name: 'Аккаунт' })).toHaveTextContent('Alice');
    expect(localStorage.getItem('nimbo_token')).toBe('tok');
    expect(storedUser()).toEqual(alice);
  });

  it('a fault while drawing a part of the page leaves a message with a reload button, not an empty window', async () => {
    storeSession('tok', alice);
    api.getAccountProfile.mockResolvedValue(profile({ bio: 'breaks the hub' }));
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    render(<App />);
    expect(await screen.findByRole('alert')).toHaveTextContent('Что-то пошло не так');
    expect(screen.getByRole('button', { name: 'Перезагрузить' })).toBeInTheDocument();
    vi.mocked(console.error).mockRestore();
  });

  it('an unchanged refreshed profile does not rewrite the stored user', async () => {
    storeSession('tok', alice);
    api.getAccountProfile.mockResolvedValue(profile());
    const setItem = vi.spyOn(Storage.prototype, 'setItem');
    render(<App />);
    await screen.findByTestId('home-hub');
    await waitFor(() => expect(api.getAccountProfile).toHaveBeenCalledTimes(2));
    await act(async () => undefined);
    expect(setItem.mock.calls.filter(([key]) => key === 'nimbo_user')).toHaveLength(1);
    setItem.mockRestore();
  });

  it('with the start page "messenger" opens the first group by itself', async () => {
    storeSession('tok', alice);
    startupPage.value = 'messenger';
    api.getAccountProfile.mockResolvedValue(profile());
    api.getGroups.mockResolvedValue([{ id: 3, name: 'Dev', icon_url: null }]);
    render(<App />);
    expect(await screen.findByTestId('messenger')).toHaveTextContent('Dev');
    expect(screen.getByRole('navigation', { name: 'Путь' })).toHaveTextContent('Главная›Dev');
  });
});

describe('start inside the shell: the copy of the remembered session decides', () => {
  const copyOf = (token: string, user: User) => ({ token, user: JSON.stringify(user) });

  it('reads the local store\'s copy behind "Загрузка…", never showing the sign-in screen, and restores the session', async () => {
    localStore.has = true;
    localStore.copy = copyOf('tok', alice);
    let tokenAtCheck: string | null = null;
    api.getAccountProfile.mockImplementation(async () => {
      tokenAtCheck = localStorage.getItem('nimbo_token');
      return profile();
    });
    render(<App />);
    expect(screen.getByText('Загрузка…')).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'sign in' })).toBeNull();
    expect(await screen.findByTestId('home-hub')).toHaveTextContent('alice');
    expect(tokenAtCheck).toBe('tok');
    expect(localStorage.getItem('nimbo_remember_me')).toBe('true');
    expect(storedUser()).toEqual(alice);
  });

  it('without a copy shows the sign-in screen once the store answered', async () => {
    localStore.has = true;
    render(<App />);
    expect(screen.getByText('Загрузка…')).toBeInTheDocument();
    expect(await screen.findByRole('button', { name: 'sign in' })).toBeInTheDocument();
    expect(api.getAccountProfile).not.toHaveBeenCalled();
  });

  it('a copy that cannot be read shows the sign-in screen and keeps the copy for the next start', async () => {
    localStore.has = true;
    localStore.copy = copyOf('tok', alice);
    const { readRememberedSession } = await import('../store/rememberedSession');
    vi.mocked(readRememberedSession).mockRejectedValueOnce('the remembered session\'s copy cannot be read: Input/output error (os error 5)');
    render(<App />);
    expect(await screen.findByRole('button', { name: 'sign in' })).toBeInTheDocument();
    expect(localStore.copy).toEqual(copyOf('tok', alice));
  });

  it('a copy that cannot be read leaves the start to web storage (no folder for the copy)', async () => {
    localStore.has = true;
    storeSession('tok', alice);
    const { readRememberedSession } = await import('../store/rememberedSession');
    vi.mocked(readRememberedSession).mockRejectedValueOnce('the application data folder is unknown: the remembered session is not kept');
    api.getAccountProfile.mockResolvedValue(profile());
    render(<App />);
    expect(await screen.findByTestId('home-hub')).toHaveTextContent('alice');
  });

  // The engine kept on disk an older state of its own (the flag of a session
  // signed out before), not the remembered sign-in that followed.
  it('a copy beside web storage that kept only the remember flag restores the copy\'s session', async () => {
    localStore.has = true;
    localStore.copy = copyOf('tok', alice);
    localStorage.setItem('nimbo_remember_me', 'true');
    api.getAccountProfile.mockResolvedValue(profile());
    render(<App />);
    expect(await screen.findByTestId('home-hub')).toHaveTextContent('alice');
    expect(screen.queryByRole('button', { name: 'sign in' })).toBeNull();
    expect(localStorage.getItem('nimbo_token')).toBe('tok');
    expect(localStore.copy).toEqual(copyOf('tok', alice));
  });

  // A sign-out whose removal the web engine dropped (a full disk): web
  // storage still holds the old token on disk; the copy went with the sign-out.
  it('a token in web storage that the copy does not hold shows the sign-in screen, never the account, and is cleared', async () => {
    localStore.has = true;
    storeSession('tok', alice);
    api.getAccountProfile.mockResolvedValue(profile());
    render(<App />);
    expect(screen.getByText('Загрузка…')).toBeInTheDocument();
    expect(await screen.findByRole('button', { name: 'sign in' })).toBeInTheDocument();
    expect(api.getAccountProfile).not.toHaveBeenCalled();
    expect(localStorage.getItem('nimbo_token')).toBeNull();
    expect(localStorage.getItem('nimbo_user')).toBeNull();
    expect(screen.queryByTestId('home-hub')).toBeNull();
  });

  it('a token in web storage that the copy holds starts as before, behind "Загрузка…"', async () => {
    localStore.has = true;
    storeSession('tok', alice);
    localStore.copy = copyOf('tok', alice);
    api.getAccountProfile.mockResolvedValue(profile({ bio: 'hi' }));
    render(<App />);
    expect(screen.getByText('Загрузка…')).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'sign in' })).toBeNull();
    expect(await screen.findByTestId('home-hub')).toHaveTextContent('alice');
    await waitFor(() => expect(JSON.parse(localStore.copy!.user)).toMatchObject({ bio: 'hi' }));
  });

  it('a copy whose user cannot be read forms the user from its token', async () => {
    localStore.has = true;
    localStore.copy = { token: jwt({ id: 9, login: 'zed' }), user: '{broken' };
    const check = deferred<AccountProfile>();
    api.getAccountProfile.mockReturnValue(check.promise);
    render(<App />);
    await waitFor(() => expect(storedUser()).toMatchObject({ id: 9, login: 'zed' }));
  });

  it('an earlier version\'s row for the stored token is carried over into the copy', async () => {
    localStore.has = true;
    storeSession('tok', alice);
    localStore.row = copyOf('tok', alice);
    api.getAccountProfile.mockResolvedValue(profile());
    render(<App />);
    expect(await screen.findByTestId('home-hub')).toHaveTextContent('alice');
    expect(localStore.row).toBeNull();
    expect(localStore.copy?.token).toBe('tok');
  });

  it('a temporary session is reloaded without the copy', async () => {
    localStore.has = true;
    sessionStorage.setItem('nimbo_token', 'tok');
    sessionStorage.setItem('nimbo_user', JSON.stringify(alice));
    localStorage.setItem('nimbo_remember_me', 'false');
    api.getAccountProfile.mockResolvedValue(profile());
    const { readRememberedSession } = await import('../store/rememberedSession');
    vi.mocked(readRememberedSession).mockClear();
    render(<App />);
    expect(await screen.findByTestId('home-hub')).toHaveTextContent('alice');
    expect(readRememberedSession).not.toHaveBeenCalled();
  });

  it('a refused token from the copy ends the session and removes the copy', async () => {
    localStore.has = true;
    localStore.copy = copyOf('tok', alice);
    api.getAccountProfile.mockRejectedValue(apiError('Unauthorized', 401));
    render(<App />);
    expect(await screen.findByRole('button', { name: 'sign in' })).toBeInTheDocument();
    expect(localStorage.getItem('nimbo_token')).toBeNull();
    await waitFor(() => expect(localStore.copy).toBeNull());
  });
});

describe('web storage that refuses writes', () => {
  it('keeps what it stored, and the page goes on with the user it holds', async () => {
    storeSession('tok', alice);
    api.getAccountProfile.mockResolvedValue(profile({ display_name: 'Alice L.' }));
    const setItem = vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
    });
    try {
      render(<App />);
      await waitFor(() => expect(screen.getByRole('button', { name: 'Аккаунт' })).toHaveTextContent('Alice L.'));
      expect(screen.getByTestId('home-hub')).toHaveTextContent('alice');
      expect(storedUser()).toEqual(alice);
      expect(localStorage.getItem('nimbo_token')).toBe('tok');
    } finally {
      setItem.mockRestore();
    }
  });
});

describe('the session checked again', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  // Lets the answers, the renders and the effects they start run to their end.
  const settle = async () => {
    for (let i = 0; i < 5; i += 1) await act(async () => undefined);
  };
  const advance = async (ms: number) => {
    await act(async () => vi.advanceTimersByTime(ms));
    await settle();
  };
  const railGroups = () =>
    within(screen.getByRole('navigation', { name: 'Серверы' }))
      .getAllByRole('button')
      .map((button) => button.getAttribute('aria-label'));
  const down = new TypeError('Failed to fetch');

  async function offlineStart() {
    storeSession('tok', alice);
    api.getAccountProfile.mockRejectedValue(down);
    api.getGroups.mockRejectedValue(down);
    render(<App />);
    await settle();
    expect(screen.getByTestId('home-hub')).toHaveTextContent('alice');
    expect(railGroups()).toEqual(['Добавить сервер']);
    // The start check and the profile's refresh.
    expect(api.getAccountProfile).toHaveBeenCalledTimes(2);
  }

  it('after an offline start, every 10 s until the server answers; then the rail shows its groups and the retries stop', async () => {
    await offlineStart();
    await advance(SESSION_RETRY_MS - 1);
    expect(api.getAccountProfile).toHaveBeenCalledTimes(2);
    await advance(1);
    expect(api.getAccountProfile).toHaveBeenCalledTimes(3);
    expect(railGroups()).toEqual(['Добавить сервер']);

    api.getAccountProfile.mockResolvedValue(profile({ display_name: 'Alice L.' }));
    api.getGroups.mockResolvedValue([{ id: 3, name: 'Dev', icon_url: null }]);
    expect(screen.getByTestId('home-hub')).toHaveAttribute('data-again', '0');
    await advance(SESSION_RETRY_MS);
    expect(api.getAccountProfile).toHaveBeenCalledTimes(4);
    expect(railGroups()).toEqual(['Dev', 'Добавить сервер']);
    expect(screen.getByTestId('home-hub')).toHaveAttribute('data-again', '1');
    expect(screen.getByRole('button', { name: 'Аккаунт' })).toHaveTextContent('Alice L.');
    expect(storedUser()).toMatchObject({ id: 5, display_name: 'Alice L.' });

    await advance(SESSION_RETRY_MS * 3);
    expect(api.getAccountProfile).toHaveBeenCalledTimes(4);
  });

  it('an answer that names no user counts as no answer: the retries go on', async () => {
    await offlineStart();
    api.getAccountProfile.mockResolvedValue(null);
    await advance(SESSION_RETRY_MS);
    await advance(SESSION_RETRY_MS);
    expect(api.getAccountProfile).toHaveBeenCalledTimes(4);
    expect(screen.getByTestId('home-hub')).toHaveTextContent('alice');
    expect(storedUser()).toEqual(alice);
  });

  it.each([
    ['401', 401],
    ['403', 403],
  ])('a token refused (%s) once the server is back ends the session to the sign-in screen', async (_name, status) => {
    await offlineStart();
    api.getAccountProfile.mockRejectedValue(apiError('Unauthorized', status));
    await advance(SESSION_RETRY_MS);
    expect(screen.getByRole('button', { name: 'sign in' })).toBeInTheDocument();
    expect(screen.getByRole('navigation', { name: 'Путь' })).toHaveTextContent('Вход');
    expect(localStorage.getItem('nimbo_token')).toBeNull();
    expect(localStorage.getItem('nimbo_user')).toBeNull();
    await advance(SESSION_RETRY_MS * 2);
    expect(api.getAccountProfile).toHaveBeenCalledTimes(3);
  });

  it('on request from a part of the page: one check at a time, while signed in; a refused token ends the session', async () => {
    requestSessionCheck();
    storeSession('tok', alice);
    api.getAccountProfile.mockResolvedValue(profile());
    render(<App />);
    await settle();
    expect(api.getAccountProfile).toHaveBeenCalledTimes(2);
    // A confirmed session is not checked on a timer.
    await advance(SESSION_RETRY_MS * 2);
    expect(api.getAccountProfile).toHaveBeenCalledTimes(2);

    const answer = deferred<AccountProfile>();
    api.getAccountProfile.mockReturnValueOnce(answer.promise);
    act(() => requestSessionCheck());
    act(() => requestSessionCheck());
    expect(api.getAccountProfile).toHaveBeenCalledTimes(3);
    await act(async () => answer.reject(apiError('Unauthorized', 401)));
    await settle();
    expect(screen.getByRole('button', { name: 'sign in' })).toBeInTheDocument();
    expect(localStorage.getItem('nimbo_token')).toBeNull();

    // Signed out, nobody listens.
    act(() => requestSessionCheck());
    expect(api.getAccountProfile).toHaveBeenCalledTimes(3);
  });
});

async function signedIn() {
  storeSession('tok', alice);
  api.getAccountProfile.mockResolvedValue(profile());
  const user = userEvent.setup();
  render(<App />);
  await screen.findByTestId('home-hub');
  await waitFor(() => expect(api.getAccountProfile).toHaveBeenCalledTimes(2));
  return user;
}

async function pickStatus(user: ReturnType<typeof userEvent.setup>, label: string) {
  if (!screen.queryByRole('menu')) await user.click(screen.getByRole('button', { name: 'Аккаунт' }));
  await user.click(screen.getByRole('menuitemradio', { name: label }));
}

const checked = () => screen.getByRole('menuitemradio', { checked: true });

describe('status change', () => {
  it('shows the new status at once and keeps the answer', async () => {
    const user = await signedIn();
    const answer = deferred<User>();
    api.updateAccountProfile.mockReturnValue(answer.promise);
    await pickStatus(user, 'Не беспокоить');
    expect(api.updateAccountProfile).toHaveBeenCalledWith({ status: 'dnd' });
    expect(checked()).toHaveAccessibleName('Не беспокоить');
    expect(storedUser().status).toBe('dnd');
    await act(async () => answer.resolve({ ...alice, status: 'dnd', bio: 'from server' }));
    expect(storedUser()).toMatchObject({ status: 'dnd', bio: 'from server' });
  });

  it('picking the current status sends nothing', async () => {
    const user = await signedIn();
    await pickStatus(user, 'В сети');
    expect(api.updateAccountProfile).not.toHaveBeenCalled();
  });

  it('a refused change brings the previous status back', async () => {
    const user = await signedIn();
    api.updateAccountProfile.mockRejectedValue(apiError('nope', 400));
    await pickStatus(user, 'Не активен');
    await waitFor(() => expect(checked()).toHaveAccessibleName('В сети'));
    expect(storedUser().status).toBe('online');
  });

  it('an answer without a user, which the client refuses, brings the confirmed status back', async () => {
    const user = await signedIn();
    api.updateAccountProfile.mockResolvedValue(undefined);
    await pickStatus(user, 'Невидимый');
    await act(async () => undefined);
    expect(checked()).toHaveAccessibleName('В сети');
    expect(storedUser().status).toBe('online');
  });

  it('of overlapping changes only the latest applies its answer', async () => {
    const user = await signedIn();
    const first = deferred<User>();
    const second = deferred<User>();
    api.updateAccountProfile.mockReturnValueOnce(first.promise).mockReturnValueOnce(second.promise);
    await pickStatus(user, 'Не активен');
    await pickStatus(user, 'Не беспокоить');
    await act(async () => second.resolve({ ...alice, status: 'dnd' }));
    await act(async () => first.reject(new Error('late failure')));
    expect(checked()).toHaveAccessibleName('Не беспокоить');
    expect(storedUser().status).toBe('dnd');
  });

  it.each([
    ['both fail, the first first', ['first fails', 'second fails'], 'В сети', 'online'],
    ['both fail, the second first', ['second fails', 'first fails'], 'В сети', 'online'],
    ['the first succeeds, the second fails', ['first succeeds', 'second fails'], 'Не активен', 'idle'],
    ['the second fails, then the first succeeds', ['second fails', 'first succeeds'], 'Не активен', 'idle'],
  ])('of two overlapping changes (%s) the status the server last confirmed shows', async (_name, steps, label, status) => {
    const user = await signedIn();
    const answers = { first: deferred<User>(), second: deferred<User>() };
    api.updateAccountProfile.mockReturnValueOnce(answers.first.promise).mockReturnValueOnce(answers.second.promise);
    await pickStatus(user, 'Не активен');
    await pickStatus(user, 'Не беспокоить');
    expect(checked()).toHaveAccessibleName('Не беспокоить');
    for (const step of steps) {
      const [which, outcome] = step.split(' ') as ['first' | 'second', string];
      await act(async () => {
        if (outcome === 'fails') answers[which].reject(apiError('nope', 500));
        else answers[which].resolve({ ...alice, status: which === 'first' ? 'idle' : 'dnd' });
      });
    }
    expect(checked()).toHaveAccessibleName(label);
    expect(storedUser().status).toBe(status);
  });

  it('an answer after log-out writes nothing back', async () => {
    const user = await signedIn();
    const answer = deferred<User>();
    api.updateAccountProfile.mockReturnValue(answer.promise);
    await pickStatus(user, 'Не активен');
    await user.click(screen.getByRole('menuitem', { name: 'Выйти' }));
    await act(async () => answer.resolve({ ...alice, status: 'idle' }));
    expect(localStorage.getItem('nimbo_user')).toBeNull();
    expect(screen.getByRole('button', { name: 'sign in' })).toBeInTheDocument();
  });
});

describe('log-out and navigation', () => {
  it('sends the offline request with the token, clears the session and shows the sign-in screen', async () => {
    const user = await signedIn();
    let tokenAtCall: string | null = 'unset';
    api.markOffline.mockImplementation(() => {
      tokenAtCall = localStorage.getItem('nimbo_token');
      return Promise.reject(new Error('offline failed'));
    });
    await user.click(screen.getByRole('button', { name: 'Выйти' }));
    expect(tokenAtCall).toBe('tok');
    expect(localStorage.getItem('nimbo_token')).toBeNull();
    expect(localStorage.getItem('nimbo_user')).toBeNull();
    expect(await screen.findByRole('button', { name: 'sign in' })).toBeInTheDocument();
    expect(screen.getByRole('navigation', { name: 'Путь' })).toHaveTextContent('Вход');
  });

  it('inside the shell removes the copy: a start whose web storage kept the token on disk shows the sign-in screen', async () => {
    localStore.has = true;
    storeSession('tok', alice);
    localStore.copy = { token: 'tok', user: JSON.stringify(alice) };
    const user = userEvent.setup();
    api.getAccountProfile.mockResolvedValue(profile());
    const { unmount } = render(<App />);
    await screen.findByTestId('home-hub');
    await user.click(screen.getByRole('button', { name: 'Выйти' }));
    expect(await screen.findByRole('button', { name: 'sign in' })).toBeInTheDocument();
    await waitFor(() => expect(localStore.copy).toBeNull());
    unmount();

    // The web engine dropped the removal: at the next start its storage holds the old session.
    storeSession('tok', alice);
    api.getAccountProfile.mockClear();
    render(<App />);
    expect(await screen.findByRole('button', { name: 'sign in' })).toBeInTheDocument();
    expect(api.getAccountProfile).not.toHaveBeenCalled();
    expect(localStorage.getItem('nimbo_token')).toBeNull();
  });

  it('signing in again shows the frame for the new user', async () => {
    const user = await signedIn();
    await user.click(screen.getByRole('button', { name: 'Выйти' }));
    api.getAccountProfile.mockResolvedValue(profile({ login: 'fresh' }));
    await user.click(await screen.findByRole('button', { name: 'sign in' }));
    expect(await screen.findByTestId('home-hub')).toHaveTextContent('fresh');
  });

  it('a group from the rail opens the messenger; a conversation from the menu goes home and hands over its user', async () => {
    api.getGroups.mockResolvedValue([{ id: 3, name: 'Dev', icon_url: null }]);
    api.getDmUnreadCount.mockResolvedValue({ count: 1 });
    api.getDmRecentConversations.mockResolvedValue([
      {
        friend: { id: 8, login: 'bob', display_name: null, avatar_url: null, status: 'online' },
        last_message: { id: 1, body: 'hey', created_at: new Date().toISOString() },
        unread_count: 1,
      },
    ]);
    const user = await signedIn();
    const rail = screen.getByRole('navigation', { name: 'Серверы' });
    await user.click(await within(rail).findByRole('button', { name: 'Dev' }));
    expect(screen.getByTestId('messenger')).toHaveTextContent('Dev');
    expect(within(rail).getByRole('button', { name: 'Dev' })).toHaveAttribute('aria-current', 'true');
    expect(document.querySelector('.app-main')).toHaveClass('p-3');
    await user.click(screen.getByRole('button', { name: 'Сообщения' }));
    await user.click(await screen.findByRole('menuitem', { name: /Bob/ }));
    expect(screen.getByTestId('home-hub')).toHaveAttribute('data-dm', '8');
    expect(screen.getByRole('navigation', { name: 'Путь' })).toHaveTextContent('Главная›Профиль');
    expect(document.querySelector('.app-body-content')).toHaveClass('app-body-content--hub');
    await user.click(screen.getByRole('button', { name: 'Главная' }));
    expect(screen.getByTestId('home-hub')).toHaveAttribute('data-dm', 'null');
  });
});
