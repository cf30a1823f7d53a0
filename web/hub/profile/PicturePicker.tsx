import type { ChangeEvent } from 'react';
import { ImageCropModal } from '../image/ImageCropModal';
import { PICTURES, type Picture } from './pictures';
import type { CropRequest } from './profileEditorState';

export interface PicturePickerProps {
  picture: Picture;
  busy: boolean;
  onFile: (file: File) => void;
}

/** The file button of a picture: hands on the picked file, waits while a save is under way. */
export function PicturePicker({ picture, busy, onFile }: PicturePickerProps) {
  const rules = PICTURES[picture];
  const onChange = (event: ChangeEvent<HTMLInputElement>) => {
    const file = event.target.files?.[0];
    // Emptied so that picking the same file again is a change too.
    event.target.value = '';
    if (file) onFile(file);
  };
  return (
    <label className={rules.labelClassName}>
      {busy ? rules.busyLabel : rules.label}
      <input type="file" accept="image/*" className="hub-hero-avatar-input" disabled={busy} onChange={onChange} />
    </label>
  );
}

export interface PictureCropDialogProps {
  request: CropRequest | null;
  onConfirm: (dataUrl: string) => void;
  onCancel: () => void;
}

/** The crop dialog of the picked picture, with that picture's frame and limits; nothing while none is picked. */
export function PictureCropDialog({ request, onConfirm, onCancel }: PictureCropDialogProps) {
  const rules = PICTURES[request?.target ?? 'avatar'];
  return (
    <ImageCropModal
      open={request !== null}
      title={rules.cropTitle}
      imageSrc={request?.imageSrc ?? ''}
      aspect={rules.cropAspect}
      cropShape={rules.cropShape}
      wide={rules.wideCrop}
      cropToDataUrl={rules.crop}
      onConfirm={onConfirm}
      onCancel={onCancel}
    />
  );
}
