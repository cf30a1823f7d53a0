import { act, fireEvent, render, screen, within } from '../testing/render';
import type { Group, User } from '../api/types';
import { AppLayout } from './AppLayout';
import { deferred, fakeClient, flush, type FakeClient } from '../testing/fakeClient';
import { readFailedAgain } from '../shared/queries';
import { ServerRail } from './ServerRail';
import { alice as signedIn } from '../testing/testRecords';

const alice: User = { ...signedIn, display_name: null };
const groups: Group[] = [
  { id: 1, name: '  dev', icon_url: null },
  { id: 8, name: 'Art', icon_url: 'https://cdn.example/art.png' },
  { id: 360, name: '   ', icon_url: null },
];

let api: FakeClient;
beforeEach(() => {
  api = fakeClient();
});


describe('AppLayout', () => {
  it('shows only the logo and its divider when sidebarOnly', () => {
    const { container } = render(
      <AppLayout sidebarOnly user={alice} api={api} onSelectServer={vi.fn()} breadcrumbs={[{ label: 'Вход' }]}>
        body
      </AppLayout>,
    );
    const aside = container.querySelector('aside.app-sidebar')!;
    expect(aside.querySelector('.app-logo img')).toHaveAttribute('src', '/logo.svg');
    expect(aside.querySelector('.app-logo')).toHaveAttribute('aria-hidden', 'true');
    expect(aside.querySelectorAll('hr.side-rail-divider')).toHaveLength(1);
    expect(screen.queryByRole('navigation', { name: 'Серверы' })).toBeNull();
    expect(container.querySelector('.app-body-content')).toHaveTextContent('body');
    expect(api.getGroups).not.toHaveBeenCalled();
  });

  it('shows the rail for a user; the account button goes home and is active at home; the sidebar stops presses', async () => {
    const onGoHome = vi.fn();
    const onDocument = vi.fn();
    document.addEventListener('mousedown', onDocument);
    render(<AppLayout user={alice} api={api} onSelectServer={vi.fn()} onGoHome={onGoHome} selectedServerId={null} />);
    await flush();
    const home = screen.getByRole('button', { name: 'На главную' });
    expect(home).toHaveClass('side-account-trigger--active');
    expect(home.querySelector('.user-avatar--square')).toHaveTextContent('AL');
    fireEvent.mouseDown(home);
    fireEvent.click(home);
    expect(onGoHome).toHaveBeenCalledTimes(1);
    expect(onDocument).not.toHaveBeenCalled();
    document.removeEventListener('mousedown', onDocument);
  });

  it('marks the content panel while it holds the home hub', async () => {
    const { container, rerender } = render(<AppLayout><div className="hub" /></AppLayout>);
    await flush();
    expect(container.querySelector('.app-body-content')).toHaveClass('app-body-content--hub');
    rerender(<AppLayout><div className="other" /></AppLayout>);
    await flush();
    expect(container.querySelector('.app-body-content')).not.toHaveClass('app-body-content--hub');
  });
});

describe('ServerRail', () => {
  it('draws a button per group with its letter tile or picture, the selected one current, and a disabled add button', async () => {
    api.getGroups.mockResolvedValue(groups);
    const onSelect = vi.fn();
    render(<ServerRail api={api} selectedId={8} onSelect={onSelect} />);
    await flush();
    const rail = screen.getByRole('navigation', { name: 'Серверы' });
    const dev = within(rail).getByRole('button', { name: 'dev' });
    expect(dev.querySelector('.side-server-letter')).toHaveTextContent('D');
    expect((dev.querySelector('.side-server-letter') as HTMLElement).style.backgroundColor).toBe('rgb(141, 122, 53)');
    expect(within(rail).getAllByRole('button')[2]).toHaveTextContent('?');
    const art = within(rail).getByRole('button', { name: 'Art' });
    expect(art).toHaveAttribute('aria-current', 'true');
    expect(art.querySelector('img')).toHaveAttribute('src', 'https://cdn.example/art.png');
    fireEvent.click(art);
    fireEvent.click(art);
    expect(onSelect).toHaveBeenCalledTimes(2);
    expect(onSelect).toHaveBeenCalledWith(groups[1]);
    const add = within(rail).getByRole('button', { name: 'Добавить сервер' });
    expect(add).toBeDisabled();
    fireEvent.click(add);
    expect(onSelect).toHaveBeenCalledTimes(2);
  });

  it.each([
    ['groups', groups, 1],
    ['no groups', [], 0],
    ['a failure', new Error('down'), 0],
    ['an answer that is not a list', { groups }, 0],
  ])('auto-select with %s', async (_name, answer, calls) => {
    if (answer instanceof Error) api.getGroups.mockRejectedValue(answer);
    else api.getGroups.mockResolvedValue(answer);
    const onSelect = vi.fn();
    render(<ServerRail api={api} selectedId={null} onSelect={onSelect} autoSelectFirst />);
    await flush();
    expect(onSelect).toHaveBeenCalledTimes(calls);
    if (calls) expect(onSelect).toHaveBeenCalledWith(groups[0]);
  });

  it('skips entries whose id is not a whole number, and loads again only for a new client', async () => {
    api.getGroups.mockResolvedValue([{ id: '2/../x', name: 'bad', icon_url: null }, groups[0]]);
    const { rerender } = render(<ServerRail api={api} selectedId={null} onSelect={vi.fn()} />);
    await flush();
    expect(screen.queryByRole('button', { name: 'bad' })).toBeNull();
    rerender(<ServerRail api={api} selectedId={1} onSelect={vi.fn()} />);
    await flush();
    expect(api.getGroups).toHaveBeenCalledTimes(1);
    const next = fakeClient();
    rerender(<ServerRail api={next} selectedId={1} onSelect={vi.fn()} />);
    await flush();
    expect(next.getGroups).toHaveBeenCalledTimes(1);
  });

  const shown = () => within(screen.getByRole('navigation', { name: 'Серверы' })).getAllByRole('button').map((b) => b.getAttribute('aria-label'));
  const railIn = (client: FakeClient) => <ServerRail api={client} selectedId={null} onSelect={vi.fn()} />;

  it('a failed read shows none and reads again with the failed reads, keeping its list meanwhile; a read that answered does not', async () => {
    api.getGroups.mockRejectedValue(new Error('down'));
    const { queryClient } = render(railIn(api));
    await flush();
    expect(shown()).toEqual(['Добавить сервер']);
    const again = deferred<Group[]>();
    api.getGroups.mockReturnValue(again.promise);
    await act(async () => void readFailedAgain(queryClient));
    await flush();
    expect(api.getGroups).toHaveBeenCalledTimes(2);
    await act(async () => again.resolve([groups[1]]));
    expect(shown()).toEqual(['Art', 'Добавить сервер']);
    await act(async () => void readFailedAgain(queryClient));
    await flush();
    expect(api.getGroups).toHaveBeenCalledTimes(2);
    expect(shown()).toEqual(['Art', 'Добавить сервер']);
  });

  it('keeps its list while a new client reads; an answer meant for the old client is dropped; a new client\'s failure shows none', async () => {
    const late = deferred<Group[]>();
    api.getGroups.mockReturnValue(late.promise);
    const { rerender } = render(railIn(api));
    const next = fakeClient();
    const answer = deferred<Group[]>();
    next.getGroups.mockReturnValue(answer.promise);
    rerender(railIn(next));
    await act(async () => late.resolve([groups[0]]));
    expect(shown()).toEqual(['Добавить сервер']);
    await act(async () => answer.resolve([groups[1]]));
    expect(shown()).toEqual(['Art', 'Добавить сервер']);

    const third = fakeClient();
    const refused = deferred<Group[]>();
    third.getGroups.mockReturnValue(refused.promise);
    rerender(railIn(third));
    await flush();
    expect(shown()).toEqual(['Art', 'Добавить сервер']);
    await act(async () => refused.reject(new Error('down')));
    expect(shown()).toEqual(['Добавить сервер']);
  });
});
