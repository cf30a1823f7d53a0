import { useCallback, useEffect, useRef, useState } from 'react';
import { createLatest } from '../shared/latest';
import { currentShellWindow } from '../shell/bridge';
import { MoreIcon } from './icons';
import { TitleBarTooltip } from './TitleBarTooltip';
import { stopMouseDown, useDismiss } from './useDismiss';

const ignore = () => undefined;

/** The window's minimise, maximise/restore and close buttons in a drawer. */
export function WindowMenu() {
  const [open, setOpen] = useState(false);
  const [maximized, setMaximized] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  const close = useCallback(() => setOpen(false), []);
  useDismiss(open, root, close, true);

  useEffect(() => {
    const win = currentShellWindow();
    // The answers of this subscription's life: the latest one shown, none once it ends.
    const answers = createLatest();
    let unlisten: (() => void) | null = null;
    const refresh = () => {
      const token = answers.issue();
      win.isMaximized().then((value) => {
        if (typeof value === 'boolean') token.apply(() => setMaximized(value));
      }, ignore);
    };
    refresh();
    win.onResized(refresh).then((stop) => {
      // A subscription that arrives after unmounting is ended at once.
      if (answers.ended) stop();
      else unlisten = stop;
    }, ignore);
    return () => {
      answers.end();
      unlisten?.();
    };
  }, []);

  const win = () => currentShellWindow();
  const tab = open ? 0 : -1;
  return (
    <div className="titlebar-window-menu" ref={root}>
      <TitleBarTooltip label="Управление окном" hidden={open}>
        <button
          type="button"
          className={open ? 'titlebar-menu-trigger titlebar-menu-trigger--open' : 'titlebar-menu-trigger'}
          aria-label="Управление окном"
          aria-expanded={open}
          onMouseDown={stopMouseDown}
          onClick={() => setOpen((was) => !was)}
        >
          <MoreIcon />
        </button>
      </TitleBarTooltip>
      <div
        className={open ? 'titlebar-controls-drawer titlebar-controls-drawer--open' : 'titlebar-controls-drawer'}
        aria-hidden={open ? undefined : true}
      >
        <button
          type="button"
          className="titlebar-btn"
          aria-label="Свернуть"
          tabIndex={tab}
          onClick={() => {
            setOpen(false);
            win().minimize().catch(ignore);
          }}
        >
          <span className="titlebar-icon titlebar-icon--minimize" />
        </button>
        <button
          type="button"
          className="titlebar-btn"
          aria-label={maximized ? 'Восстановить' : 'Развернуть'}
          tabIndex={tab}
          onClick={() => {
            win().toggleMaximize().catch(ignore);
          }}
        >
          <span className={maximized ? 'titlebar-icon titlebar-icon--restore' : 'titlebar-icon titlebar-icon--maximize'} />
        </button>
        <button
          type="button"
          className="titlebar-btn titlebar-btn--close"
          aria-label="Закрыть"
          tabIndex={tab}
          onClick={() => {
            setOpen(false);
            win().close().catch(ignore);
          }}
        >
          <span className="titlebar-icon titlebar-icon--close" />
        </button>
      </div>
    </div>
  );
}
