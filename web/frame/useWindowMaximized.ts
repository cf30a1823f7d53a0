import { queryOptions, useQuery } from '@tanstack/react-query';
import { useEffect } from 'react';
import { currentShellWindow } from '../shell/bridge';

const ignore = () => undefined;

/** Asks the shell; an answer that is not a boolean counts as a failure. */
function askMaximized(): Promise<boolean> {
  return currentShellWindow()
    .isMaximized()
    .then((value) => (typeof value === 'boolean' ? value : Promise.reject(new Error('not a boolean'))));
}

export const windowMaximizedOptions = queryOptions({ queryKey: ['window', 'maximized'], queryFn: askMaximized });

/**
 * Whether the page's own window is maximised, whatever maximised it: asked on
 * mount and again after each resize of the window (a question asked again
 * drops the answer of the one before). False until the first answer; a failed
 * query leaves the state as it was. The resize subscription lives as long as
 * the caller; one that arrives after the caller is gone is ended at once.
 */
export function useWindowMaximized(): boolean {
  const { data, refetch } = useQuery(windowMaximizedOptions);

  useEffect(() => {
    let gone = false;
    let stop: (() => void) | null = null;
    currentShellWindow()
      .onResized(() => void refetch())
      .then((unlisten) => {
        if (gone) unlisten();
        else stop = unlisten;
      }, ignore);
    return () => {
      gone = true;
      stop?.();
    };
  }, [refetch]);

  return data ?? false;
}
