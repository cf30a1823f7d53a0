import { act, fireEvent, render, screen } from '@testing-library/react';
import type { AppUpdaterState, UpdatePhase } from '../updates/useAppUpdater';
import { fakeClient, type FakeClient } from '../testing/fakeClient';
import { alice, profile } from '../testing/testRecords';

// The root's wiring of the update checker: enabled only while signed in,
// the indicator's click by phase, and the install prompt.
let api: FakeClient;
const enabledCalls: boolean[] = [];
let state: AppUpdaterState;

vi.mock('../api/client', async (original) => ({
  ...(await original<typeof import('../api/client')>()),
  createApiClient: () => api,
}));
vi.mock('../store/localDb', () => ({
  openLocalDb: vi.fn(() => Promise.resolve()),
  loadStartupPage: vi.fn(() => Promise.resolve('home')),
}));
vi.mock('../hub/HomeHub', () => ({ HomeHub: () => <section className="hub" /> }));
vi.mock('../updates/useAppUpdater', () => ({
  useAppUpdater: (enabled: boolean) => {
    enabledCalls.push(enabled);
    return state;
  },
}));
vi.mock('../updates/UpdateIndicator', () => ({
  UpdateIndicator: (props: { phase: string; version: string | null; onClick: () => void }) => (
    <button type="button" onClick={props.onClick}>
      indicator {props.phase} {props.version}
    </button>
  ),
}));
vi.mock('../updates/UpdatePrompt', () => ({
  UpdatePrompt: (props: { version: string; notes: string | null; installing: boolean; onInstall: () => void }) => (
    <div role="dialog">
      {props.version} {props.notes} {String(props.installing)}
      <button type="button" onClick={props.onInstall}>install</button>
    </div>
  ),
}));

const { App } = await import('./App');

function updater(phase: UpdatePhase, extra: Partial<AppUpdaterState> = {}): AppUpdaterState {
  return {
    phase,
    update: { version: '0.3.0', currentVersion: '0.2.12', notes: 'Новое', date: null },
    progress: 0,
    error: null,
    showInstallPrompt: false,
    dismissInstallPrompt: vi.fn(),
    openInstallPrompt: vi.fn(),
    install: vi.fn(() => Promise.resolve()),
    retry: vi.fn(),
    checkNow: vi.fn(),
    ...extra,
  };
}

beforeEach(() => {
  api = fakeClient();
  api.getAccountProfile.mockResolvedValue(profile());
  enabledCalls.length = 0;
  localStorage.setItem('nimbo_remember_me', 'true');
  localStorage.setItem('nimbo_token', 'tok');
  localStorage.setItem('nimbo_user', JSON.stringify(alice));
});
afterEach(() => {
  localStorage.clear();
  sessionStorage.clear();
});

describe('update checker wiring', () => {
  it('is enabled only once the session check is done', async () => {
    state = updater('idle');
    render(<App />);
    expect(enabledCalls[0]).toBe(false);
    await screen.findByRole('button', { name: /indicator/ });
    expect(enabledCalls.at(-1)).toBe(true);
  });

  it.each<[UpdatePhase, keyof AppUpdaterState | null]>([
    ['ready', 'openInstallPrompt'],
    ['error', 'retry'],
    ['idle', 'checkNow'],
    ['checking', null],
    ['downloading', null],
    ['installing', null],
  ])('a click on the indicator in phase %s calls %s', async (phase, action) => {
    state = updater(phase);
    render(<App />);
    fireEvent.click(await screen.findByRole('button', { name: /indicator/ }));
    for (const name of ['openInstallPrompt', 'retry', 'checkNow'] as const) {
      expect(state[name]).toHaveBeenCalledTimes(name === action ? 1 : 0);
    }
  });

  it('shows the install prompt while asked, with the update, and installs', async () => {
    state = updater('installing', { showInstallPrompt: true });
    render(<App />);
    await act(async () => undefined);
    expect(screen.getByRole('dialog')).toHaveTextContent('0.3.0 Новое true');
    fireEvent.click(screen.getByRole('button', { name: 'install' }));
    expect(state.install).toHaveBeenCalledTimes(1);
    expect(screen.getByRole('button', { name: /indicator/ })).toHaveTextContent('indicator installing 0.3.0');
  });
});
