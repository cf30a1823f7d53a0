// Turning a picked picture into the text the server stores for an avatar or a
// banner: check and read the file, crop, scale down, encode as JPEG within a
// size limit.

export const MAX_IMAGE_DATA_URL_CHARS = 600_000;
export const AVATAR_CROP_ASPECT = 1;
export const BANNER_CROP_ASPECT = 3;
export const AVATAR_MAX_BYTES = 400 * 1024;
export const BANNER_MAX_BYTES = 380 * 1024;
export const AVATAR_MAX_SIDE = 256;
export const BANNER_MAX_SIDE = 960;
export const MAX_IMAGE_FILE_BYTES = 8 * 1024 * 1024;

/**
 * The largest canvas the web view draws into: Chromium gives up on canvases
 * above 32767 px a side or 268,435,456 px in all, and then encodes an empty
 * picture. A crop above this is drawn straight onto the final, smaller canvas.
 */
export const MAX_CANVAS_SIDE = 32_767;
export const MAX_CANVAS_AREA = 268_435_456;

export const IMAGE_PROCESS_ERROR = 'Не удалось обработать изображение';
export const NOT_AN_IMAGE_ERROR = 'Выберите изображение';
export const FILE_TOO_LARGE_ERROR = 'Файл слишком большой (макс. 8 МБ)';
export const FILE_READ_ERROR = 'Не удалось прочитать файл';
export const TOO_LARGE_AFTER_COMPRESSION_ERROR = 'Изображение слишком большое после сжатия';
export const CANVAS_UNAVAILABLE_ERROR = 'Canvas unavailable';

/** The rectangle of the crop frame, in pixels of the source picture. */
export interface CropArea {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** The JPEG qualities tried, best first: at most seven encodings. */
export const JPEG_QUALITIES = [0.82, 0.74, 0.66, 0.58, 0.5, 0.42, 0.34] as const;

/** The longest encoded text allowed for a byte budget. */
export function dataUrlLimit(budget: number): number {
  return Math.min(MAX_IMAGE_DATA_URL_CHARS, Math.ceil(budget * 1.37) + 32);
}

/** A decoded picture from an address. */
export function loadImage(source: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error(IMAGE_PROCESS_ERROR));
    image.src = source;
  });
}

export function validateImageFile(file: File): void {
  if (!file.type.startsWith('image/')) throw new Error(NOT_AN_IMAGE_ERROR);
  if (file.size > MAX_IMAGE_FILE_BYTES) throw new Error(FILE_TOO_LARGE_ERROR);
}

/** The checked file as a "data:" address. */
export function readImageAsDataUrl(file: File): Promise<string> {
  return new Promise((resolve, reject) => {
    validateImageFile(file);
    const reader = new FileReader();
    reader.onerror = () => reject(new Error(FILE_READ_ERROR));
    reader.onload = () => {
      const result = reader.result;
      if (typeof result === 'string' && result !== '') resolve(result);
      else reject(new Error(FILE_READ_ERROR));
    };
    reader.readAsDataURL(file);
  });
}

/**
 * The canvas as a JPEG "data:image/jpeg" address no longer than the budget's
 * limit, lowering the quality step by step. A canvas the engine could not
 * encode (it then answers "data:," or another type) is a failure, never an
 * empty picture sent on.
 */
export function encodeCanvasToDataUrl(canvas: HTMLCanvasElement, budget: number): string {
  const limit = dataUrlLimit(budget);
  let text = '';
  for (const quality of JPEG_QUALITIES) {
    text = canvas.toDataURL('image/jpeg', quality);
    if (!text.startsWith('data:image/jpeg')) throw new Error(IMAGE_PROCESS_ERROR);
    if (text.length <= limit) return text;
  }
  throw new Error(TOO_LARGE_AFTER_COMPRESSION_ERROR);
}

function roundSide(value: number): number {
  return Math.max(1, Math.round(value));
}

function context2d(canvas: HTMLCanvasElement): CanvasRenderingContext2D {
  const context = canvas.getContext('2d');
  if (!context) throw new Error(CANVAS_UNAVAILABLE_ERROR);
  return context;
}

function makeCanvas(width: number, height: number): HTMLCanvasElement {
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  return canvas;
}

/** Whether the engine can hold a canvas of this size. */
export function canvasFits(width: number, height: number): boolean {
  return width <= MAX_CANVAS_SIDE && height <= MAX_CANVAS_SIDE && width * height <= MAX_CANVAS_AREA;
}

/** The output size of a crop: never enlarged, the longest side at most maxSide. */
export function scaledSize(area: CropArea, maxSide: number): { width: number; height: number; cropWidth: number; cropHeight: number } {
  const cropWidth = roundSide(area.width);
  const cropHeight = roundSide(area.height);
  const scale = Math.min(1, maxSide / Math.max(cropWidth, cropHeight));
  return { width: roundSide(cropWidth * scale), height: roundSide(cropHeight * scale), cropWidth, cropHeight };
}

/** Crop the area out of the picture, scale it down to maxSide and encode it within the budget. */
export async function cropImageToDataUrl(source: string, area: CropArea, maxSide: number, budget: number): Promise<string> {
  const image = await loadImage(source);
  const { width, height, cropWidth, cropHeight } = scaledSize(area, maxSide);
  const target = makeCanvas(width, height);
  if (canvasFits(cropWidth, cropHeight)) {
    const first = makeCanvas(cropWidth, cropHeight);
    context2d(first).drawImage(image, area.x, area.y, area.width, area.height, 0, 0, cropWidth, cropHeight);
    context2d(target).drawImage(first, 0, 0, width, height);
    // Let the engine drop the large canvas's memory at once.
    first.width = 0;
    first.height = 0;
  } else {
    context2d(target).drawImage(image, area.x, area.y, area.width, area.height, 0, 0, width, height);
  }
  return encodeCanvasToDataUrl(target, budget);
}

export function cropAvatarToDataUrl(source: string, area: CropArea): Promise<string> {
  return cropImageToDataUrl(source, area, AVATAR_MAX_SIDE, AVATAR_MAX_BYTES);
}

export function cropBannerToDataUrl(source: string, area: CropArea): Promise<string> {
  return cropImageToDataUrl(source, area, BANNER_MAX_SIDE, BANNER_MAX_BYTES);
}
