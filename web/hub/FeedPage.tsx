import type { ApiClient } from '../api/client';
import type { Notification } from '../api/types';
import { formatRelativeTime } from '../shared/format';
import { NotificationPicture } from '../shared/notification';
import { useFeed } from './useFeed';

export function feedEventText(item: Notification): string {
  const meta = item.metadata ?? {};
  const name =
    typeof meta.actor_display_name === 'string' && meta.actor_display_name !== ''
      ? meta.actor_display_name
      : typeof meta.actor_login === 'string' && meta.actor_login !== ''
        ? meta.actor_login
        : 'Пользователь';
  if (item.type === 'friend_request_accepted') return `Вы и ${name} теперь друзья`;
  if (item.type === 'friend_request_received') return `${name} отправил(а) заявку в друзья`;
  return item.title;
}

export function FeedEntry({ item }: { item: Notification }) {
  return (
    <article className="hub-feed-item">
      <div className="hub-feed-avatar" aria-hidden="true">
        <NotificationPicture item={item} avatarClassName="hub-feed-avatar-img" emojiClassName="hub-feed-avatar-emoji" />
      </div>
      <div className="hub-feed-body">
        <p className="hub-feed-text">{feedEventText(item)}</p>
        <span className="hub-feed-time">{formatRelativeTime(item.created_at)}</span>
      </div>
    </article>
  );
}

export function FeedPage({ api }: { api: ApiClient }) {
  const { items, loading, error, reload } = useFeed(api);

  let body;
  if (loading && items.length === 0) {
    body = (
      <p className="hub-empty" role="status">
        Загрузка…
      </p>
    );
  } else if (error !== null) {
    body = (
      <p className="hub-empty hub-empty--error" role="alert">
        {error}
      </p>
    );
  } else if (items.length === 0) {
    body = (
      <p className="hub-empty" role="status">
        Пока нет событий
      </p>
    );
  } else {
    body = (
      <div className="hub-feed-list" aria-live="polite">
        {items.map((item) => (
          <FeedEntry key={item.id} item={item} />
        ))}
      </div>
    );
  }

  return (
    <section className="hub-section" aria-labelledby="feed-heading">
      <div className="hub-section-head">
        <h2 id="feed-heading" className="hub-section-title">
          Лента
        </h2>
        <p className="hub-section-sub">События друзей и личные уведомления</p>
        <button type="button" className="hub-hero-save-btn hub-feed-refresh" disabled={loading} onClick={reload}>
          {loading ? 'Обновление…' : 'Обновить'}
        </button>
      </div>
      {body}
    </section>
  );
}
