import { useLayoutEffect, useRef, useState, type ReactNode, type RefObject } from 'react';
import type { ApiClient } from '../api/client';
import type { Group, User } from '../api/types';
import type { BreadcrumbItem } from './Breadcrumbs';
import { SidebarRail } from './SidebarRail';
import { TitleBar } from './TitleBar';
import { stopMouseDown } from './titleBarMenu';

export const LOGO_URL = '/logo.svg';

export interface AppLogoProps {
  onClick?: () => void;
}

export function AppLogo({ onClick }: AppLogoProps) {
  const image = <img src={LOGO_URL} alt="" className="app-logo-img" width={22} height={22} />;
  if (onClick) {
    return (
      <button type="button" className="app-logo app-logo--btn" aria-label="На главную" title="На главную" onClick={onClick}>
        {image}
      </button>
    );
  }
  return (
    <div className="app-logo" aria-hidden="true">
      {image}
    </div>
  );
}

export interface AppLayoutProps {
  children?: ReactNode;
  headerActions?: ReactNode;
  breadcrumbs?: BreadcrumbItem[];
  onLogout?: () => void;
  onGoHome?: () => void;
  user?: User | null;
  api?: ApiClient;
  selectedServerId?: number | null;
  onSelectServer?: (group: Group) => void;
  autoSelectServer?: boolean;
  sidebarOnly?: boolean;
}

/**
 * True while the panel holds the home hub, which draws its own tiles. The
 * web-view engine has no relational selector, so the panel carries a class.
 */
function useHoldsHub(panel: RefObject<HTMLDivElement | null>): boolean {
  const [holdsHub, setHoldsHub] = useState(false);
  useLayoutEffect(() => {
    const element = panel.current;
    if (!element) return undefined;
    const check = () => setHoldsHub(element.querySelector('.hub') !== null);
    check();
    const observer = new MutationObserver(check);
    observer.observe(element, { childList: true, subtree: true, attributes: true, attributeFilter: ['class'] });
    return () => observer.disconnect();
  }, [panel]);
  return holdsHub;
}

const noop = () => undefined;

export function AppLayout({
  children,
  headerActions,
  breadcrumbs = [],
  onLogout,
  onGoHome = noop,
  user,
  api,
  selectedServerId = null,
  onSelectServer,
  autoSelectServer = false,
  sidebarOnly = false,
}: AppLayoutProps) {
  const panel = useRef<HTMLDivElement>(null);
  const holdsHub = useHoldsHub(panel);
  const showRail = !sidebarOnly && user && api && onSelectServer;
  return (
    <div className="app-layout">
      <aside className="app-sidebar" onMouseDown={stopMouseDown}>
        <div className="app-sidebar-logo">
          <div className="app-sidebar-logo-inner">
            <AppLogo />
          </div>
          <hr className="side-rail-divider" />
        </div>
        {showRail && (
          <SidebarRail
            user={user}
            api={api}
            selectedServerId={selectedServerId}
            onSelectServer={onSelectServer}
            onGoHome={onGoHome}
            autoSelectServer={autoSelectServer}
          />
        )}
      </aside>
      <div className="app-body">
        <TitleBar actions={headerActions} breadcrumbs={breadcrumbs} onLogout={onLogout} />
        <div ref={panel} className={holdsHub ? 'app-body-content app-body-content--hub' : 'app-body-content'}>
          {children}
        </div>
      </div>
    </div>
  );
}
