export function HubEmptyText({ message }: { message: string }) {
  return <p className="hub-empty">{message}</p>;
}
