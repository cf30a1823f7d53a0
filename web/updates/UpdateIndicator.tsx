import type { MouseEvent } from 'react';
import type { UpdatePhase } from './useAppUpdater';

// The update ring of the title bar: the checker's phase and the download's
// progress; a click lets the root act on the phase.

export const UPDATE_RING_SIZE = 26;
export const UPDATE_RING_STROKE = 2.5;
export const UPDATE_RING_RADIUS = (UPDATE_RING_SIZE - UPDATE_RING_STROKE) / 2;
export const UPDATE_RING_CIRCUMFERENCE = 2 * Math.PI * UPDATE_RING_RADIUS;

const CENTRE = UPDATE_RING_SIZE / 2;

/** The dash offset that shows p percent of the ring (not clamped). */
export function ringDashOffset(p: number): number {
  return UPDATE_RING_CIRCUMFERENCE - (p / 100) * UPDATE_RING_CIRCUMFERENCE;
}

export function updateIndicatorLabel(phase: UpdatePhase, progress: number, version: string | null): string {
  switch (phase) {
    case 'checking':
      return 'Проверка обновлений';
    case 'downloading':
      return `Загрузка обновления ${progress}%`;
    case 'ready':
      return `Обновление ${version ?? ''} готово к установке`;
    case 'installing':
      return 'Установка обновления';
    case 'error':
      return 'Ошибка обновления';
    default:
      return 'Проверить обновления';
  }
}

const CLICKABLE: ReadonlySet<UpdatePhase> = new Set(['idle', 'ready', 'error']);

export interface UpdateIndicatorProps {
  phase: UpdatePhase;
  progress: number;
  version: string | null;
  onClick: () => void;
}

export function UpdateIndicator({ phase, progress, version, onClick }: UpdateIndicatorProps) {
  const label = updateIndicatorLabel(phase, progress, version);
  const enabled = CLICKABLE.has(phase);
  const shown = phase === 'ready' ? 100 : progress;
  const circle = { cx: CENTRE, cy: CENTRE, r: UPDATE_RING_RADIUS, fill: 'none', strokeWidth: UPDATE_RING_STROKE };
  return (
    <button
      type="button"
      className={`update-indicator update-indicator--${phase}`}
      aria-label={label}
      title={label}
      disabled={!enabled}
      onClick={enabled ? onClick : undefined}
      onMouseDown={(event: MouseEvent) => event.stopPropagation()}
    >
      <svg
        className="update-indicator-svg"
        width={UPDATE_RING_SIZE}
        height={UPDATE_RING_SIZE}
        viewBox={`0 0 ${UPDATE_RING_SIZE} ${UPDATE_RING_SIZE}`}
        aria-hidden="true"
      >
        <circle className="update-indicator-track" {...circle} />
        {(phase === 'downloading' || phase === 'ready') && (
          <circle
            className="update-indicator-progress"
            {...circle}
            strokeDasharray={UPDATE_RING_CIRCUMFERENCE}
            strokeDashoffset={ringDashOffset(shown)}
            transform={`rotate(-90 ${CENTRE} ${CENTRE})`}
          />
        )}
        {phase === 'checking' && <circle className="update-indicator-pulse-ring" {...circle} />}
        <circle className="update-indicator-core" cx={CENTRE} cy={CENTRE} r={phase === 'idle' ? 3.5 : 4} />
      </svg>
      {phase === 'downloading' && (
        <span className="update-indicator-percent" aria-hidden="true">
          {progress}
        </span>
      )}
    </button>
  );
}
