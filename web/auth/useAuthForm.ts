import { useReducer } from 'react';
import type { ApiClient } from '../api/client';
import type { User } from '../api/types';
import { openLocalDb } from '../store/localDb';
import { readRememberMe, saveSession } from '../store/session';
import {
  authFailureText,
  authFormReducer,
  initialAuthForm,
  submission,
  type AuthField,
  type AuthForm,
  type AuthMode,
  type AuthRequest,
} from './authState';

export interface AuthFormHandle {
  form: AuthForm;
  switchTo: (mode: AuthMode) => void;
  edit: (field: AuthField, value: string) => void;
  setRemember: (remember: boolean) => void;
  /** Runs the current tab's submit; nothing while a request is under way. */
  submit: () => void;
}

/**
 * The sign-in screen's form (authState.ts) and its two calls. A reply is
 * completed in order: the session saved, the root told, then the local store
 * opened (a failure to open it undoes nothing: the root opens it too).
 */
export function useAuthForm(api: ApiClient, onAuthenticated: (token: string, user: User) => void): AuthFormHandle {
  const [form, dispatch] = useReducer(authFormReducer, undefined, () => initialAuthForm(readRememberMe()));

  const send = async (request: AuthRequest) => {
    dispatch({ type: 'sent' });
    try {
      const { login, password } = request;
      const reply = await (request.call === 'login' ? api.login(login, password) : api.register(login, password));
      saveSession(reply.token, reply.user, request.remember);
      onAuthenticated(reply.token, reply.user);
    } catch (failure) {
      dispatch({ type: 'failed', error: authFailureText(failure, request.call) });
      return;
    }
    try {
      await openLocalDb();
    } catch {
      // The root opens the store too; a failure here does not undo the sign-in.
    }
    dispatch({ type: 'done' });
  };

  return {
    form,
    switchTo: (mode) => dispatch({ type: 'mode', mode }),
    edit: (field, value) => dispatch({ type: 'edit', field, value }),
    setRemember: (remember) => dispatch({ type: 'remember', remember }),
    submit: () => {
      if (form.busy) return;
      const next = submission(form);
      if ('refused' in next) dispatch({ type: 'refused', error: next.refused });
      else void send(next);
    },
  };
}
