// A reducer's state for code that dispatches events and reads the outcome
// before the next render (after an await, or in a handler that dispatches and
// then reads): `now.current` is the state with every event dispatched so far,
// and the rendered state follows it. The reducer runs once per event.

import { useCallback, useRef, useState } from 'react';

export function useSteppedReducer<S, E>(
  reducer: (state: S, event: E) => S,
  initial: S | (() => S),
): [state: S, dispatch: (event: E) => void, now: { readonly current: S }] {
  const [state, setState] = useState(initial);
  const now = useRef(state);
  const dispatch = useCallback(
    (event: E) => {
      now.current = reducer(now.current, event);
      setState(now.current);
    },
    [reducer],
  );
  return [state, dispatch, now];
}
