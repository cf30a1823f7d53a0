import type { ApiClient } from '../api/client';

export interface SettingsPageProps {
  api: ApiClient;
}

// Stand-in: the settings page is built separately.
export function SettingsPage(_props: SettingsPageProps) {
  return <section className="hub-section" aria-label="Параметры приложения" />;
}
