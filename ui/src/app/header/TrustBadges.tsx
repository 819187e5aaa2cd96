export function TrustBadges() {
  return (
    <div className="trust-badges">
      <span className="badge">Local</span>
      <span className="badge">Private</span>
      <span className="badge">Runs offline</span>
    </div>
  );
}
