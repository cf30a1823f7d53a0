import { useRef, useState, type FormEvent, type ReactNode } from 'react';
import type { ApiClient } from '../api/client';
import { useLatest } from '../shared/latest';
import { failureText } from './replies';

export const MIN_PASSWORD_LENGTH = 6;

const PASSWORD_ERRORS: Record<string, string> = {
  Unauthorized: 'Требуется авторизация',
  'Invalid token': 'Сессия истекла — войдите снова',
  'Internal server error': 'Внутренняя ошибка сервера',
};

export function translatePasswordError(message: string): string {
  return Object.prototype.hasOwnProperty.call(PASSWORD_ERRORS, message) ? PASSWORD_ERRORS[message] : message;
}

/** The first rule that the entered passwords break, or null when they may be sent. */
export function passwordChangeError(current: string, next: string, confirmation: string): string | null {
  if (current === '' || next === '') return 'Введите текущий и новый пароль';
  if (next.length < MIN_PASSWORD_LENGTH) return `Пароль: минимум ${MIN_PASSWORD_LENGTH} символов`;
  if (next !== confirmation) return 'Пароли не совпадают';
  return null;
}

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

export function SettingsPage({ api }: { api: ApiClient }) {
  // Interface-only choices: nothing reads or stores them.
  const [newMessages, setNewMessages] = useState(true);
  const [friendsActivity, setFriendsActivity] = useState(true);
  const [mentions, setMentions] = useState(true);
  const [showOnline, setShowOnline] = useState(true);
  const [allowRequests, setAllowRequests] = useState(true);
  const [noiseSuppression, setNoiseSuppression] = useState(true);
  const [theme, setTheme] = useState('dark');
  const [language, setLanguage] = useState('ru');
  const [micVolume, setMicVolume] = useState(80);
  const [partnersVolume, setPartnersVolume] = useState(75);

  const [current, setCurrent] = useState('');
  const [next, setNext] = useState('');
  const [confirmation, setConfirmation] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [success, setSuccess] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const busyNow = useRef(false);
  // A change runs to its end whatever the client; its answer is dropped once the page is gone.
  const changes = useLatest();

  async function changePassword(event: FormEvent) {
    event.preventDefault();
    if (busyNow.current) return;
    setError(null);
    setSuccess(null);
    const invalid = passwordChangeError(current, next, confirmation);
    if (invalid !== null) {
      setError(invalid);
      return;
    }
    busyNow.current = true;
    setBusy(true);
    const token = changes.issue();
    try {
      await api.changePassword(current, next);
      token.apply(() => {
        setSuccess('Пароль успешно изменён');
        setCurrent('');
        setNext('');
        setConfirmation('');
      });
    } catch (failure) {
      token.apply(() => setError(translatePasswordError(failureText(failure, 'Не удалось сменить пароль'))));
    } finally {
      busyNow.current = false;
      token.apply(() => setBusy(false));
    }
  }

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
          <form className="hub-settings-form" onSubmit={(event) => void changePassword(event)} noValidate>
            <PasswordField id="hub-settings-current-password" label="Текущий пароль" autoComplete="current-password" value={current} disabled={busy} onChange={setCurrent} />
            <PasswordField id="hub-settings-new-password" label="Новый пароль" autoComplete="new-password" value={next} disabled={busy} onChange={setNext} />
            <PasswordField id="hub-settings-confirm-password" label="Подтверждение пароля" autoComplete="new-password" value={confirmation} disabled={busy} onChange={setConfirmation} />
            {error !== null ? (
              <p className="hub-settings-feedback hub-settings-feedback--error" role="alert">
                {error}
              </p>
            ) : success !== null ? (
              <p className="hub-settings-feedback hub-settings-feedback--success" role="status">
                {success}
              </p>
            ) : null}
            <button type="submit" className="hub-modal-btn hub-modal-btn--primary hub-settings-submit" disabled={busy}>
              {busy ? 'Сохранение…' : 'Сменить пароль'}
            </button>
          </form>
        </Group>
        <Group title="Уведомления" description="Когда показывать оповещения в клиенте">
          <SettingsToggle label="Новые сообщения" checked={newMessages} onChange={setNewMessages} />
          <SettingsToggle label="Активность друзей" checked={friendsActivity} onChange={setFriendsActivity} />
          <SettingsToggle label="Упоминания (@)" checked={mentions} onChange={setMentions} />
        </Group>
        <Group title="Внешний вид" description="Тема интерфейса">
          <div className="hub-settings-row">
            <span className="hub-settings-label">Тема</span>
            <select className="hub-select hub-settings-control" aria-label="Тема" value={theme} onChange={(event) => setTheme(event.target.value)}>
              <option value="dark">Тёмная</option>
              <option value="light">Светлая</option>
              <option value="system">Как в системе</option>
            </select>
          </div>
          <div className="hub-settings-row">
            <span className="hub-settings-label">Язык</span>
            <select className="hub-select hub-settings-control" aria-label="Язык" value={language} onChange={(event) => setLanguage(event.target.value)}>
              <option value="ru">Русский</option>
              <option value="en">English</option>
            </select>
          </div>
        </Group>
        <Group title="Приватность" description="Кто видит ваш статус и может добавить в друзья">
          <SettingsToggle label="Показывать статус «В сети»" checked={showOnline} onChange={setShowOnline} />
          <SettingsToggle label="Разрешить заявки в друзья" checked={allowRequests} onChange={setAllowRequests} />
        </Group>
        <Group title="Звук" description="Голосовые каналы и микрофон">
          <RangeRow label="Громкость микрофона" value={micVolume} onChange={setMicVolume} />
          <RangeRow label="Громкость собеседников" value={partnersVolume} onChange={setPartnersVolume} />
          <SettingsToggle label="Шумоподавление" checked={noiseSuppression} onChange={setNoiseSuppression} />
        </Group>
      </div>
    </section>
  );
}
