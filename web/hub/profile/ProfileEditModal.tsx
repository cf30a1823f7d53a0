import type { ChangeEvent } from 'react';
import { BANNER_PRESETS, BANNER_PRESET_PREFIX } from '../image/banner';
import { BIO_MAX_LENGTH } from './profileEdit';

export interface ProfileEditModalProps {
  open: boolean;
  saving: boolean;
  error: string | null;
  bioDraft: string;
  bannerDraft: string | null;
  bannerUrlDraft: string;
  onBioChange: (text: string) => void;
  onBannerDraftChange: (banner: string | null) => void;
  onBannerUrlDraftChange: (text: string) => void;
  onBannerFile: (file: File) => void;
  onClose: () => void;
  onSave: () => void;
}

function PresetButton({ active, swatch, label, disabled, onChoose }: { active: boolean; swatch: string; label: string; disabled: boolean; onChoose: () => void }) {
  return (
    <button
      type="button"
      role="option"
      aria-selected={active}
      className={active ? 'hub-banner-preset hub-banner-preset--active' : 'hub-banner-preset'}
      disabled={disabled}
      onClick={onChoose}
    >
      <span className={`hub-banner-preset-swatch ${swatch}`} aria-hidden="true" />
      {label}
    </button>
  );
}

/** The dialog of the biography and the banner. */
export function ProfileEditModal(props: ProfileEditModalProps) {
  const { open, saving, error, bioDraft, bannerDraft, bannerUrlDraft } = props;
  if (!open) return null;

  const onFile = (event: ChangeEvent<HTMLInputElement>) => {
    const file = event.target.files?.[0];
    // Emptied so that picking the same file again is a change too.
    event.target.value = '';
    if (file) props.onBannerFile(file);
  };

  return (
    <div className="hub-modal-overlay" role="presentation" onClick={props.onClose}>
      <div
        className="hub-modal"
        role="dialog"
        aria-modal="true"
        aria-labelledby="hub-profile-edit-title"
        onClick={(event) => event.stopPropagation()}
      >
        <div className="hub-modal-head">
          <h2 id="hub-profile-edit-title" className="hub-modal-title">
            Редактировать профиль
          </h2>
          <button type="button" className="hub-modal-close" aria-label="Закрыть" onClick={props.onClose}>
            ×
          </button>
        </div>
        <div className="hub-modal-body">
          <label className="hub-modal-label" htmlFor="hub-bio-input">
            О себе
          </label>
          <textarea
            id="hub-bio-input"
            className="hub-modal-textarea"
            rows={4}
            maxLength={BIO_MAX_LENGTH}
            disabled={saving}
            placeholder="Расскажите о себе"
            value={bioDraft}
            onChange={(event) => props.onBioChange(event.target.value)}
          />
          <p className="hub-modal-hint">
            {bioDraft.length}/{BIO_MAX_LENGTH}
          </p>
          <span className="hub-modal-label">Баннер профиля</span>
          <div className="hub-banner-presets" role="listbox" aria-label="Готовые фоны">
            <PresetButton
              active={bannerDraft === null}
              swatch="hub-banner-preset-swatch--default"
              label="По умолчанию"
              disabled={saving}
              onChoose={() => props.onBannerDraftChange(null)}
            />
            {BANNER_PRESETS.map((preset) => {
              const value = BANNER_PRESET_PREFIX + preset.id;
              return (
                <PresetButton
                  key={preset.id}
                  active={bannerDraft === value}
                  swatch={`hub-banner-preset-swatch--${preset.id}`}
                  label={preset.label}
                  disabled={saving}
                  onChoose={() => props.onBannerDraftChange(value)}
                />
              );
            })}
          </div>
          <label className="hub-modal-label hub-modal-label--file">
            Загрузить изображение
            <input type="file" accept="image/*" className="hub-hero-avatar-input" disabled={saving} onChange={onFile} />
          </label>
          <label className="hub-modal-label" htmlFor="hub-banner-url">
            Или ссылка на изображение
          </label>
          <input
            id="hub-banner-url"
            type="url"
            className="hub-modal-input"
            placeholder="https://..."
            disabled={saving}
            value={bannerUrlDraft}
            onChange={(event) => props.onBannerUrlDraftChange(event.target.value)}
          />
        </div>
        {error && (
          <p className="hub-modal-error" role="alert">
            {error}
          </p>
        )}
        <div className="hub-modal-foot">
          <button type="button" className="hub-modal-btn hub-modal-btn--ghost" disabled={saving} onClick={props.onClose}>
            Отмена
          </button>
          <button type="button" className="hub-modal-btn hub-modal-btn--primary" disabled={saving} onClick={props.onSave}>
            {saving ? 'Сохранение…' : 'Сохранить'}
          </button>
        </div>
      </div>
    </div>
  );
}
