import { useEffect } from 'react';
import { useRequest } from '../shared/useRequest';
import { currentShellWindow } from '../shell/bridge';

const ignore = () => undefined;

/** Asks the shell; an answer that is not a boolean counts as a failure. */
function askMaximized(): Promise<boolean> {
  return currentShellWindow()
    .isMaximized()
    .then((value) => (typeof value === 'boolean' ? value : Promise.reject(new Error('not a boolean'))));
}

/**
 * Whether the page's own window is maximised, whatever maximised it: asked on
 * mount and again after each resize of the window (the latest answer shown).
 * False until the first answer; a failed query leaves the state as it was.
 * The resize subscription lives as long as the caller; one that arrives after
 * the caller is gone is ended at once.
 */
export function useWindowMaximized(): boolean {
  const { data, refresh } = useRequest(askMaximized, []);

  useEffect(() => {
    let gone = false;
    let stop: (() => void) | null = null;
    currentShellWindow()
      .onResized(() => {
        refresh().catch(ignore);
      })
      .then((unlisten) => {
        if (gone) unlisten();
        else stop = unlisten;
      }, ignore);
    return () => {
      gone = true;
      stop?.();
    };
  }, [refresh]);

  return data ?? false;
}
