import { useEffect, useRef, useState } from 'react';
import Cropper from 'react-easy-crop';
import type { Area, Point } from 'react-easy-crop';
import { IMAGE_PROCESS_ERROR, type CropArea } from './imageTools';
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
    <div className="hub-modal-overlay" role="presentation" onClick={onCancel}>
      <div
        className={wide ? 'hub-modal hub-modal--wide' : 'hub-modal'}
        role="dialog"
        aria-modal="true"
        aria-labelledby="image-crop-title"
        onClick={(event) => event.stopPropagation()}
      >
        <div className="hub-modal-head">
          <h2 id="image-crop-title" className="hub-modal-title">
            {title}
          </h2>
          <button type="button" className="hub-modal-close" aria-label="Закрыть" onClick={onCancel}>
            ×
          </button>
        </div>
        <div className="hub-modal-body hub-crop-body">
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
        </div>
        {error && (
          <p className="hub-modal-error" role="alert">
            {error}
          </p>
        )}
        <div className="hub-modal-foot">
          <button type="button" className="hub-modal-btn hub-modal-btn--ghost" disabled={busy} onClick={onCancel}>
            Отмена
          </button>
          <button
            type="button"
            className="hub-modal-btn hub-modal-btn--primary"
            disabled={busy || !area}
            onClick={() => void apply()}
          >
            {busy ? 'Обработка…' : 'Применить'}
          </button>
        </div>
      </div>
    </div>
  );
}
