import { useEffect } from 'react';
import type { ApiClient } from '../api/client';
import type { Group } from '../api/types';
import { useGroups } from './useGroups';

/** The first character of the trimmed name, upper-cased; "?" for a blank name. */
export function serverInitial(name: string): string {
  const first = Array.from(String(name ?? '').trim())[0];
  return first === undefined ? '?' : first.toUpperCase();
}

/** A hue in degrees from a group's id. */
export function serverHue(id: number): number {
  return (((id * 47) % 360) + 360) % 360;
}

export interface ServerRailProps {
  api: ApiClient;
  selectedId: number | null;
  onSelect: (group: Group) => void;
  autoSelectFirst?: boolean;
}

export function ServerRail({ api, selectedId, onSelect, autoSelectFirst = false }: ServerRailProps) {
  const groups = useGroups(api);

  useEffect(() => {
    if (autoSelectFirst && groups.length > 0 && selectedId === null) onSelect(groups[0]);
  }, [groups, selectedId, onSelect, autoSelectFirst]);

  return (
    <nav className="side-servers" aria-label="Серверы">
      <ul className="side-servers-list">
        {groups.map((group) => {
          const active = selectedId === group.id;
          return (
            <li key={group.id}>
              <button
                type="button"
                className={active ? 'side-server-btn side-server-btn--active' : 'side-server-btn'}
                title={group.name}
                aria-label={group.name}
                aria-current={active ? 'true' : undefined}
                onClick={() => onSelect(group)}
              >
                {group.icon_url ? (
                  <img src={group.icon_url} alt="" className="side-server-img" />
                ) : (
                  <span className="side-server-letter" style={{ backgroundColor: `hsl(${serverHue(group.id)} 45% 38%)` }}>
                    {serverInitial(group.name)}
                  </span>
                )}
              </button>
            </li>
          );
        })}
        <li>
          <button
            type="button"
            className="side-server-btn side-server-btn--add"
            title="Добавить сервер"
            aria-label="Добавить сервер"
            disabled
          >
            <span className="side-server-plus">+</span>
          </button>
        </li>
      </ul>
    </nav>
  );
}
