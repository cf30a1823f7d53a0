import type { FriendRequest } from '../api/types';
import { FriendBlock } from './FriendBlock';
import { HubEmptyText } from './HubEmptyText';

export interface FriendRequestsProps {
  requests: readonly FriendRequest[];
  loading: boolean;
  onAccept: (userId: number) => void;
  onReject: (userId: number) => void;
}

/** The tab "requests": the incoming friend requests, to accept or decline. */
export function FriendRequests({ requests, loading, onAccept, onReject }: FriendRequestsProps) {
  if (loading) return <HubEmptyText message="Загрузка заявок…" />;
  if (requests.length === 0) return <HubEmptyText message="Входящих заявок пока нет." />;
  return (
    <ul className="hub-friend-list">
      {requests.map((request) => (
        <li key={request.from_user_id} className="hub-friend-row hub-tile">
          <FriendBlock friend={request.user} />
          <span className="hub-friend-actions">
            <button type="button" className="hub-friend-btn hub-friend-btn--primary" onClick={() => onAccept(request.from_user_id)}>
              Принять
            </button>
            <button type="button" className="hub-friend-btn" onClick={() => onReject(request.from_user_id)}>
              Отклонить
            </button>
          </span>
        </li>
      ))}
    </ul>
  );
}
