export function StatTile({ label, value }: { label: string; value: string }) {
  return (
    <div className="hub-stat-tile">
      <div className="hub-stat-tile-value">{value}</div>
      <div className="hub-stat-tile-label">{label}</div>
    </div>
  );
}
