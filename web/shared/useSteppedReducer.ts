// A reducer's state for code that sends events and reads the outcome before
// the next render (after an await, or in a handler that sends and then
// reads): `now.current` is the state with every event sent so far, and the
// rendered state follows it. The reducer runs once per event.

import { useCallback, useRef, useState } from 'react';

export function useSteppedReducer<S, E>(
  reducer: (state: S, event: E) => S,
  initial: S | (() => S),
): [state: S, send: (event: E) => void, now: { readonly current: S }] {
  const [state, setState] = useState(initial);
  const now = useRef(state);
  const send = useCallback(
    (event: E) => {
      now.current = reducer(now.current, event);
      setState(now.current);
    },
    [reducer],
  );
  return [state, send, now];
}
