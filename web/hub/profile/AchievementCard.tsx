import type { Achievement } from '../../api/types';

function unlockDate(iso: string): string {
  const date = new Date(iso);
  return Number.isNaN(date.getTime()) ? iso : date.toLocaleDateString('ru-RU');
}

export function AchievementCard({ item }: { item: Achievement }) {
  const unlocked = typeof item.unlocked_at === 'string' && item.unlocked_at !== '';
  return (
    <article className={unlocked ? 'hub-achievement' : 'hub-achievement hub-achievement--locked'}>
      <div className="hub-achievement-icon" aria-hidden="true">
        {item.icon}
      </div>
      <div className="hub-achievement-body">
        <h3 className="hub-achievement-title">{item.title}</h3>
        <p className="hub-achievement-desc">{item.description}</p>
        <p className="hub-achievement-date">{unlocked ? `Получено ${unlockDate(item.unlocked_at as string)}` : 'Ещё не получено'}</p>
      </div>
    </article>
  );
}
