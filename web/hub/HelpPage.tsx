// Stand-in: the help page is built separately.
export function HelpPage() {
  return <section className="hub-section" aria-label="Справка" />;
}
