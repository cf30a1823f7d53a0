// The crop dialog's state as one value: where the frame sits over the
// picture, the zoom, the frame in the picture's pixels once the widget has
// measured it, and the crop under way or its failure. The dialog
// (ImageCropModal.tsx) encodes the crop and hands it on.

import type { Point } from 'react-easy-crop';
import type { CropArea } from './imageTools';

export interface CropState {
  /** The frame's offset from the centre, as the widget gives it. */
  crop: Point;
  /** From 1 (the whole picture in the frame) to 3. */
  zoom: number;
  area: CropArea | null;
  /** The crop is being encoded and handed on: the slider and the buttons wait. */
  busy: boolean;
  error: string | null;
}

export type CropEvent =
  | { type: 'moved'; crop: Point }
  | { type: 'zoomed'; zoom: number }
  /** The widget measured the frame in the picture's pixels. */
  | { type: 'framed'; area: CropArea }
  | { type: 'applyStarted' }
  | { type: 'applyFailed'; error: string };

/** The first state: the frame centred at zoom 1, not measured yet. */
export function initialCropState(): CropState {
  return { crop: { x: 0, y: 0 }, zoom: 1, area: null, busy: false, error: null };
}

/** Whether "Применить" may start a crop: the frame is measured and none is under way. */
export function mayApply(state: CropState): state is CropState & { area: CropArea } {
  return state.area !== null && !state.busy;
}

export function cropReducer(state: CropState, event: CropEvent): CropState {
  switch (event.type) {
    case 'moved':
      return { ...state, crop: event.crop };
    case 'zoomed':
      return { ...state, zoom: event.zoom };
    case 'framed':
      return { ...state, area: event.area };
    case 'applyStarted':
      return mayApply(state) ? { ...state, busy: true, error: null } : state;
    case 'applyFailed':
      // The dialog stays open to try again; a success keeps it busy until its owner closes it.
      return { ...state, busy: false, error: event.error };
  }
}
