// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { cropReducer, initialCropState, type CropEvent, type CropState } from './cropState';

const start = initialCropState();
const area = { x: 1, y: 2, width: 30, height: 40 };
const framed: CropState = { ...start, area };
const busy: CropState = { ...framed, busy: true };

describe('cropReducer', () => {
  it.each<[string, CropState, CropEvent, CropState]>([
    ['the frame moves', start, { type: 'moved', crop: { x: 5, y: -3 } }, { ...start, crop: { x: 5, y: -3 } }],
    ['the zoom changes', start, { type: 'zoomed', zoom: 2.5 }, { ...start, zoom: 2.5 }],
    ['the widget measures the frame', start, { type: 'framed', area }, framed],
    // A crop starts only once the frame is measured, and one at a time.
    ['no crop before the frame is measured', start, { type: 'applyStarted' }, start],
    ['a crop starts and clears the last failure', { ...framed, error: 'boom' }, { type: 'applyStarted' }, busy],
    ['a second press while one is under way', busy, { type: 'applyStarted' }, busy],
    ['a failed crop shows why and may be tried again', busy, { type: 'applyFailed', error: 'boom' }, { ...framed, error: 'boom' }],
  ])('%s', (_name, state, event, next) => {
    expect(cropReducer(state, event)).toEqual(next);
  });

});
