import { useEffect, useRef, useState, type MouseEvent, type ReactNode } from 'react';
import { currentShellWindow, isDesktopShell } from '../shell/bridge';
import { Breadcrumbs, type BreadcrumbItem } from './Breadcrumbs';
import { LogoutButton } from './LogoutButton';
import { WindowMenu } from './WindowMenu';

export interface TitleBarProps {
  actions?: ReactNode;
  breadcrumbs?: BreadcrumbItem[];
  onLogout?: () => void;
}

const DRAG = { 'data-nimbo-drag-region': 'true' } as const;
const BASE = 'titlebar titlebar--top titlebar--chrome flex shrink-0 select-none items-center gap-2 px-3';

/**
 * The page's own title bar. Inside the shell the bar and its spacer are the
 * window's drag area: the shell moves the window once the pointer moves with
 * the button held, and a double-click toggles the maximised state here, once.
 */
export function TitleBar({ actions, breadcrumbs = [], onLogout }: TitleBarProps) {
  const [inShell, setInShell] = useState(false);
  useEffect(() => setInShell(isDesktopShell()), []);

  // A press whose pointer moved with the button held (a window move) ends its
  // click sequence: the double-click that may follow it is not a toggle.
  const moved = useRef(false);
  const onMouseDown = (event: MouseEvent) => {
    if (event.detail <= 1) moved.current = false;
  };
  const onMouseMove = (event: MouseEvent) => {
    if ((event.buttons & 1) !== 0) moved.current = true;
  };
  const onDoubleClick = () => {
    if (moved.current) return;
    currentShellWindow().toggleMaximize().catch(() => undefined);
  };

  if (!inShell) {
    return (
      <header className={`${BASE} titlebar--web`}>
        <div className="titlebar-leading min-w-0 flex-1">
          <Breadcrumbs items={breadcrumbs} />
        </div>
        <div className="titlebar-right-rail">
          {actions}
          {onLogout && <LogoutButton onLogout={onLogout} />}
        </div>
      </header>
    );
  }
  return (
    <header
      className={BASE}
      {...DRAG}
      onMouseDownCapture={onMouseDown}
      onMouseMoveCapture={onMouseMove}
      onDoubleClick={onDoubleClick}
    >
      <div className="titlebar-leading min-w-0 flex-1">
        <Breadcrumbs items={breadcrumbs} />
        <div className="titlebar-drag min-w-0 flex-1" {...DRAG} />
      </div>
      <div className="titlebar-right-rail">
        {actions}
        {onLogout && <LogoutButton onLogout={onLogout} />}
        <WindowMenu />
      </div>
    </header>
  );
}
