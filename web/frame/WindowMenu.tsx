import { currentShellWindow } from '../shell/bridge';
import { MoreIcon } from './icons';
import { TitleBarTooltip } from './TitleBarTooltip';
import { useTitleBarMenu } from './titleBarMenu';
import { useWindowMaximized } from './useWindowMaximized';

const ignore = () => undefined;

/** One of the drawer's buttons: an icon drawn by the style sheet, the text as its accessible label. */
function DrawerButton({ label, icon, tab, onClick }: { label: string; icon: string; tab: number; onClick: () => void }) {
  return (
    <button
      type="button"
      className={icon === 'close' ? 'titlebar-btn titlebar-btn--close' : 'titlebar-btn'}
      aria-label={label}
      tabIndex={tab}
      onClick={onClick}
    >
      <span className={`titlebar-icon titlebar-icon--${icon}`} />
    </button>
  );
}

/** The window's minimise, maximise/restore and close buttons in a drawer. */
export function WindowMenu() {
  const menu = useTitleBarMenu({ closesOnEscape: true });
  const maximized = useWindowMaximized();
  const { open, close } = menu;

  const win = () => currentShellWindow();
  const tab = open ? 0 : -1;
  return (
    <div className="titlebar-window-menu" ref={menu.root}>
      <TitleBarTooltip label="Управление окном" hidden={open}>
        <button
          type="button"
          className={open ? 'titlebar-menu-trigger titlebar-menu-trigger--open' : 'titlebar-menu-trigger'}
          aria-label="Управление окном"
          {...menu.trigger}
        >
          <MoreIcon />
        </button>
      </TitleBarTooltip>
      <div
        className={open ? 'titlebar-controls-drawer titlebar-controls-drawer--open' : 'titlebar-controls-drawer'}
        aria-hidden={open ? undefined : true}
      >
        <DrawerButton
          label="Свернуть"
          icon="minimize"
          tab={tab}
          onClick={() => {
            close();
            win().minimize().catch(ignore);
          }}
        />
        <DrawerButton label={maximized ? 'Восстановить' : 'Развернуть'} icon={maximized ? 'restore' : 'maximize'} tab={tab} onClick={() => win().toggleMaximize().catch(ignore)} />
        <DrawerButton
          label="Закрыть"
          icon="close"
          tab={tab}
          onClick={() => {
            close();
            win().close().catch(ignore);
          }}
        />
      </div>
    </div>
  );
}
