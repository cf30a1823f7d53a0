import { type FormEvent, type ReactNode } from 'react';
import type { ApiClient } from '../api/client';
import { PASSWORD_CHANGED_TEXT, type PasswordField as Field, type Preferences, type SettingsEvent } from './settingsState';
import { useSettings } from './useSettings';

export { passwordChangeError, translatePasswordError } from './settingsState';

export interface SettingsToggleProps {
  label: string;
  checked: boolean;
  onChange: (checked: boolean) => void;
}

export function SettingsToggle({ label, checked, onChange }: SettingsToggleProps) {
  return (
    <div className="hub-settings-row">
      <span className="hub-settings-label">{label}</span>
      <button
        type="button"
        role="switch"
        aria-checked={checked}
        aria-label={label}
        className={checked ? 'hub-settings-toggle hub-settings-control hub-settings-toggle--on' : 'hub-settings-toggle hub-settings-control'}
        onClick={() => onChange(!checked)}
      />
    </div>
  );
}

function Group({ title, description, children }: { title: string; description: string; children: ReactNode }) {
  return (
    <div className="hub-settings-group">
      <h3 className="hub-settings-group-title">{title}</h3>
      <p className="hub-settings-group-desc">{description}</p>
      {children}
    </div>
  );
}

function PasswordField(props: {
  id: string;
  label: string;
  value: string;
  autoComplete: string;
  disabled: boolean;
  onChange: (value: string) => void;
}) {
  return (
    <div className="hub-settings-field">
      <label className="hub-settings-field-label" htmlFor={props.id}>
        {props.label}
      </label>
      <input
        id={props.id}
        type="password"
        className="hub-settings-input"
        autoComplete={props.autoComplete}
        value={props.value}
        disabled={props.disabled}
        onChange={(event) => props.onChange(event.target.value)}
      />
    </div>
  );
}

function RangeRow({ label, value, onChange }: { label: string; value: number; onChange: (value: number) => void }) {
  return (
    <div className="hub-settings-row">
      <span className="hub-settings-label">{label}</span>
      <input
        type="range"
        min={0}
        max={100}
        className="hub-settings-range hub-settings-control"
        aria-label={label}
        value={value}
        onChange={(event) => onChange(Number(event.target.value))}
      />
    </div>
  );
}

/** A value and its label. */
type Option = readonly [value: string, label: string];

const THEMES: readonly Option[] = [
  ['dark', 'Тёмная'],
  ['light', 'Светлая'],
  ['system', 'Как в системе'],
];
const LANGUAGES: readonly Option[] = [
  ['ru', 'Русский'],
  ['en', 'English'],
];

function SelectRow({ label, value, options, onChange }: { label: string; value: string; options: readonly Option[]; onChange: (value: string) => void }) {
  return (
    <div className="hub-settings-row">
      <span className="hub-settings-label">{label}</span>
      <select className="hub-select hub-settings-control" aria-label={label} value={value} onChange={(event) => onChange(event.target.value)}>
        {options.map(([option, text]) => (
          <option key={option} value={option}>
            {text}
          </option>
        ))}
      </select>
    </div>
  );
}

export function SettingsPage({ api }: { api: ApiClient }) {
  const { state, dispatch, changePassword } = useSettings(api);
  const { preferences, passwords, outcome } = state;
  const busy = outcome.phase === 'sending';
  const prefer =
    <K extends keyof Preferences>(key: K) =>
    (value: Preferences[K]) =>
      dispatch({ type: 'preference', key, value } as SettingsEvent);
  const edit = (field: Field) => (value: string) => dispatch({ type: 'field', field, value });
  const submit = (event: FormEvent) => {
    event.preventDefault();
    void changePassword();
  };

  return (
    <section className="hub-section" aria-labelledby="hub-settings-heading">
      <div className="hub-section-head">
        <h2 id="hub-settings-heading" className="hub-section-title">
          Параметры приложения
        </h2>
        <p className="hub-section-sub">Сохранение на сервере появится позже — сейчас только интерфейс</p>
      </div>
      <div className="hub-settings">
        <Group title="Безопасность" description="Смена пароля аккаунта">
          <form className="hub-settings-form" onSubmit={submit} noValidate>
            <PasswordField id="hub-settings-current-password" label="Текущий пароль" autoComplete="current-password" value={passwords.current} disabled={busy} onChange={edit('current')} />
            <PasswordField id="hub-settings-new-password" label="Новый пароль" autoComplete="new-password" value={passwords.next} disabled={busy} onChange={edit('next')} />
            <PasswordField id="hub-settings-confirm-password" label="Подтверждение пароля" autoComplete="new-password" value={passwords.confirmation} disabled={busy} onChange={edit('confirmation')} />
            {outcome.phase === 'error' ? (
              <p className="hub-settings-feedback hub-settings-feedback--error" role="alert">
                {outcome.error}
              </p>
            ) : outcome.phase === 'changed' ? (
              <p className="hub-settings-feedback hub-settings-feedback--success" role="status">
                {PASSWORD_CHANGED_TEXT}
              </p>
            ) : null}
            <button type="submit" className="hub-modal-btn hub-modal-btn--primary hub-settings-submit" disabled={busy}>
              {busy ? 'Сохранение…' : 'Сменить пароль'}
            </button>
          </form>
        </Group>
        <Group title="Уведомления" description="Когда показывать оповещения в клиенте">
          <SettingsToggle label="Новые сообщения" checked={preferences.newMessages} onChange={prefer('newMessages')} />
          <SettingsToggle label="Активность друзей" checked={preferences.friendsActivity} onChange={prefer('friendsActivity')} />
          <SettingsToggle label="Упоминания (@)" checked={preferences.mentions} onChange={prefer('mentions')} />
        </Group>
        <Group title="Внешний вид" description="Тема интерфейса">
          <SelectRow label="Тема" value={preferences.theme} options={THEMES} onChange={prefer('theme')} />
          <SelectRow label="Язык" value={preferences.language} options={LANGUAGES} onChange={prefer('language')} />
        </Group>
        <Group title="Приватность" description="Кто видит ваш статус и может добавить в друзья">
          <SettingsToggle label="Показывать статус «В сети»" checked={preferences.showOnline} onChange={prefer('showOnline')} />
          <SettingsToggle label="Разрешить заявки в друзья" checked={preferences.allowRequests} onChange={prefer('allowRequests')} />
        </Group>
        <Group title="Звук" description="Голосовые каналы и микрофон">
          <RangeRow label="Громкость микрофона" value={preferences.micVolume} onChange={prefer('micVolume')} />
          <RangeRow label="Громкость собеседников" value={preferences.partnersVolume} onChange={prefer('partnersVolume')} />
          <SettingsToggle label="Шумоподавление" checked={preferences.noiseSuppression} onChange={prefer('noiseSuppression')} />
        </Group>
      </div>
    </section>
  );
}
