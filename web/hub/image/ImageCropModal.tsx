import Cropper from 'react-easy-crop';
import type { Area } from 'react-easy-crop';
import { IMAGE_PROCESS_ERROR, type CropArea } from './imageTools';
import { Dialog, DialogActions } from '../../shared/Dialog';
import { failureText } from '../../shared/failure';
import { useSteppedReducer } from '../../shared/useSteppedReducer';
import { cropReducer, initialCropState, mayApply } from './cropState';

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

/**
 * The dialog that places a crop frame over a picked picture and hands back
 * the encoded crop. Each opening, and each new picture while open, starts
 * afresh: centred at zoom 1, no frame measured, nothing under way.
 */
export function ImageCropModal(props: ImageCropModalProps) {
  if (!props.open) return null;
  return <CropDialog key={props.imageSrc} {...props} />;
}

function CropDialog({ title, imageSrc, aspect, cropShape = 'rect', wide = false, cropToDataUrl, onConfirm, onCancel }: ImageCropModalProps) {
  // `now` is read by a second press that comes before the next render.
  const [state, dispatch, now] = useSteppedReducer(cropReducer, initialCropState);
  const { crop, zoom, area, busy, error } = state;

  const apply = async () => {
    const current = now.current;
    if (!mayApply(current)) return;
    dispatch({ type: 'applyStarted' });
    try {
      const dataUrl = await cropToDataUrl(imageSrc, current.area);
      await onConfirm(dataUrl);
      // Stays busy until the owner closes the dialog.
    } catch (failure) {
      dispatch({ type: 'applyFailed', error: failureText(failure, IMAGE_PROCESS_ERROR) });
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
          onCropChange={(moved) => dispatch({ type: 'moved', crop: moved })}
          onZoomChange={(zoomed) => dispatch({ type: 'zoomed', zoom: zoomed })}
          onCropComplete={(_percent: Area, pixels: Area) => dispatch({ type: 'framed', area: pixels })}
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
        onChange={(event) => dispatch({ type: 'zoomed', zoom: Number(event.target.value) })}
      />
      <p className="hub-modal-hint hub-crop-hint">Перетащите и масштабируйте изображение</p>
    </Dialog>
  );
}
