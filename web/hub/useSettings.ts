import { useMutation } from '@tanstack/react-query';
import type { ApiClient } from '../api/client';
import { failureText } from '../shared/failure';
import { useSteppedReducer } from '../shared/useSteppedReducer';
import { initialSettingsState, settingsReducer, translatePasswordError, type SettingsEvent, type SettingsState } from './settingsState';

export interface Settings {
  state: SettingsState;
  dispatch: (event: SettingsEvent) => void;
  /** Sends the password change when the rules allow it; nothing while one is under way. */
  changePassword: () => Promise<void>;
}

/**
 * The settings page's state and its one write, the password change. A change
 * runs to its end whatever the client; its answer is dropped once the page is gone.
 */
export function useSettings(api: ApiClient): Settings {
  // `now` is read by the submit before the next render.
  const [state, dispatch, now] = useSteppedReducer(settingsReducer, initialSettingsState);
  const change = useMutation({ mutationFn: ({ current, next }: { current: string; next: string }) => api.changePassword(current, next) });

  const sending = () => now.current.outcome.phase === 'sending';

  async function changePassword() {
    if (sending()) return;
    dispatch({ type: 'submitted' });
    if (!sending()) return;
    // The answer reaches the page only while it is shown.
    await new Promise<void>((settled) =>
      change.mutate(now.current.passwords, {
        onSuccess: () => dispatch({ type: 'changed' }),
        onError: (failure) => dispatch({ type: 'failed', error: translatePasswordError(failureText(failure, 'Не удалось сменить пароль')) }),
        onSettled: () => settled(),
      }),
    );
  }

  return { state, dispatch, changePassword };
}
