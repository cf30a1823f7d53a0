import { Dialog, DialogActions } from '../../shared/Dialog';
import { BANNER_PRESETS, BANNER_PRESET_GRADIENTS, BANNER_PRESET_PREFIX } from '../image/banner';
import { PicturePicker } from './PicturePicker';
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

function PresetButton({ active, swatch, fill, label, disabled, onChoose }: { active: boolean; swatch: string; fill?: string; label: string; disabled: boolean; onChoose: () => void }) {
  return (
    <button
      type="button"
      role="option"
      aria-selected={active}
      className={active ? 'hub-banner-preset hub-banner-preset--active' : 'hub-banner-preset'}
      disabled={disabled}
      onClick={onChoose}
    >
      <span className={`hub-banner-preset-swatch ${swatch}`} style={fill ? { background: fill } : undefined} aria-hidden="true" />
      {label}
    </button>
  );
}

/** The dialog of the biography and the banner. */
export function ProfileEditModal(props: ProfileEditModalProps) {
  const { open, saving, error, bioDraft, bannerDraft, bannerUrlDraft } = props;
  if (!open) return null;

  return (
    <Dialog
      titleId="hub-profile-edit-title"
      title="Редактировать профиль"
      onClose={props.onClose}
      error={error}
      foot={<DialogActions onCancel={props.onClose} busy={saving} action={{ label: 'Сохранить', busyLabel: 'Сохранение…', run: props.onSave }} />}
    >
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
              fill={BANNER_PRESET_GRADIENTS[preset.id]}
              label={preset.label}
              disabled={saving}
              onChoose={() => props.onBannerDraftChange(value)}
            />
          );
        })}
      </div>
      <PicturePicker picture="banner" busy={saving} onFile={props.onBannerFile} />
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
    </Dialog>
  );
}
