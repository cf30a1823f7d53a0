import { Dialog, DialogActions } from '../../shared/Dialog';
import { BANNER_PRESETS, BANNER_PRESET_GRADIENTS, BANNER_PRESET_PREFIX } from '../image/banner';
import { PicturePicker } from './PicturePicker';
import { BIO_MAX_LENGTH } from './profileEdit';
import type { ProfileEditor } from './useProfileEditor';

export interface ProfileEditModalProps {
  editor: ProfileEditor;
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
export function ProfileEditModal({ editor }: ProfileEditModalProps) {
  const { busy, bioDraft, bannerDraft } = editor;
  if (!editor.dialogOpen) return null;

  return (
    <Dialog
      titleId="hub-profile-edit-title"
      title="Редактировать профиль"
      onClose={editor.closeDialog}
      error={editor.editError}
      foot={<DialogActions onCancel={editor.closeDialog} busy={busy} action={{ label: 'Сохранить', busyLabel: 'Сохранение…', run: () => void editor.saveDialog() }} />}
    >
      <label className="hub-modal-label" htmlFor="hub-bio-input">
        О себе
      </label>
      <textarea
        id="hub-bio-input"
        className="hub-modal-textarea"
        rows={4}
        maxLength={BIO_MAX_LENGTH}
        disabled={busy}
        placeholder="Расскажите о себе"
        value={bioDraft}
        onChange={(event) => editor.setBioDraft(event.target.value)}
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
          disabled={busy}
          onChoose={() => editor.chooseBanner(null)}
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
              disabled={busy}
              onChoose={() => editor.chooseBanner(value)}
            />
          );
        })}
      </div>
      <PicturePicker picture="banner" busy={busy} onFile={(file) => void editor.pickPicture('banner', file)} />
      <label className="hub-modal-label" htmlFor="hub-banner-url">
        Или ссылка на изображение
      </label>
      <input
        id="hub-banner-url"
        type="url"
        className="hub-modal-input"
        placeholder="https://..."
        disabled={busy}
        value={editor.linkDraft}
        onChange={(event) => editor.setLinkDraft(event.target.value)}
      />
    </Dialog>
  );
}
