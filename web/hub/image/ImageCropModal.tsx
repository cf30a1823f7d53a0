import { useEffect, useRef, useState } from 'react';
import Cropper from 'react-easy-crop';
import type { Area, Point } from 'react-easy-crop';
import { IMAGE_PROCESS_ERROR, type CropArea } from './imageTools';
import { Dialog, DialogActions } from '../../shared/Dialog';
import { failureText } from '../../shared/failure';

export interface ImageCropModalProps {
  open: boolean;
  title: string;
  /** The picture to crop, a "data:" address. */
  imageSrc: string;
  /** Width to height of the crop frame. */
  aspect: number;
  cropShape?: 'rect' | 'round';
  wide?: boolean;
  cropToDataUrl: (source: string, area: CropArea) => Promise<string>;
  onConfirm: (dataUrl: string) => void | Promise<void>;
  onCancel: () => void;
}

const CENTRED: Point = { x: 0, y: 0 };

/** The dialog that places a crop frame over a picked picture and hands back the encoded crop. */
export function ImageCropModal({
  open,
  title,
  imageSrc,
  aspect,
  cropShape = 'rect',
  wide = false,
  cropToDataUrl,
  onConfirm,
  onCancel,
}: ImageCropModalProps) {
  const [crop, setCrop] = useState<Point>(CENTRED);
  const [zoom, setZoom] = useState(1);
  const [area, setArea] = useState<CropArea | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const busyRef = useRef(false);

  // Each opening, and each new picture while open, starts centred at zoom 1.
  const subject = open ? imageSrc : null;
  const [shownSubject, setShownSubject] = useState<string | null>(null);
  if (subject !== shownSubject) {
    setShownSubject(subject);
    setCrop(CENTRED);
    setZoom(1);
    setArea(null);
    setBusy(false);
    setError(null);
  }
  useEffect(() => {
    busyRef.current = false;
  }, [subject]);

  if (!open) return null;

  const apply = async () => {
    if (!area || busyRef.current) return;
    busyRef.current = true;
    setBusy(true);
    setError(null);
    try {
      const dataUrl = await cropToDataUrl(imageSrc, area);
      await onConfirm(dataUrl);
      // Stays busy until the owner closes the dialog.
    } catch (failure) {
      setError(failureText(failure, IMAGE_PROCESS_ERROR));
      busyRef.current = false;
      setBusy(false);
    }
  };

  return (
    <Dialog
      titleId="image-crop-title"
      title={title}
      wide={wide}
      onClose={onCancel}
      bodyClassName="hub-crop-body"
      error={error}
      foot={
        <DialogActions
          onCancel={onCancel}
          busy={busy}
          action={{ label: 'Применить', busyLabel: 'Обработка…', disabled: !area, run: () => void apply() }}
        />
      }
    >
      <div className={cropShape === 'round' ? 'hub-crop-area hub-crop-area--round' : 'hub-crop-area'}>
        <Cropper
          image={imageSrc}
          crop={crop}
          zoom={zoom}
          aspect={aspect}
          cropShape={cropShape}
          showGrid={false}
          onCropChange={setCrop}
          onZoomChange={setZoom}
          onCropComplete={(_percent: Area, pixels: Area) => setArea(pixels)}
        />
      </div>
      <label className="hub-crop-zoom-label" htmlFor="hub-crop-zoom">
        Масштаб
      </label>
      <input
        id="hub-crop-zoom"
        className="hub-crop-zoom"
        type="range"
        min={1}
        max={3}
        step={0.01}
        value={zoom}
        disabled={busy}
        onChange={(event) => setZoom(Number(event.target.value))}
      />
      <p className="hub-modal-hint hub-crop-hint">Перетащите и масштабируйте изображение</p>
    </Dialog>
  );
}
