import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  AVATAR_MAX_BYTES,
  BANNER_MAX_BYTES,
  cropAvatarToDataUrl,
  cropBannerToDataUrl,
  cropImageToDataUrl,
  dataUrlLimit,
  encodeCanvasToDataUrl,
  loadImage,
  readImageAsDataUrl,
  validateImageFile,
} from './imageTools';

/** A canvas whose JPEG text is as long as the quality asks: length(q) of it. */
function fakeCanvas(length: (quality: number) => number, prefix = 'data:image/jpeg;base64,') {
  const qualities: number[] = [];
  const canvas = {
    toDataURL: vi.fn((type: string, quality: number) => {
      expect(type).toBe('image/jpeg');
      qualities.push(quality);
      return prefix + 'x'.repeat(Math.max(0, length(quality) - prefix.length));
    }),
  } as unknown as HTMLCanvasElement;
  return { canvas, qualities };
}

describe('encodeCanvasToDataUrl', () => {
  it('has the limits of the two budgets', () => {
    expect(dataUrlLimit(AVATAR_MAX_BYTES)).toBe(561184);
    expect(dataUrlLimit(BANNER_MAX_BYTES)).toBe(533127);
    expect(dataUrlLimit(10 * 1024 * 1024)).toBe(600000);
  });

  it('gives the first encoding that fits', () => {
    const { canvas, qualities } = fakeCanvas(() => 1000);
    expect(encodeCanvasToDataUrl(canvas, AVATAR_MAX_BYTES)).toMatch(/^data:image\/jpeg/);
    expect(qualities).toEqual([0.82]);
  });

  it('lowers the quality by 0.08 until the text fits', () => {
    // 0.82 → 820,000 characters, 0.50 → 500,000: fits the avatar's 561,184 at 0.50.
    const { canvas, qualities } = fakeCanvas((q) => Math.round(q * 1_000_000));
    const text = encodeCanvasToDataUrl(canvas, AVATAR_MAX_BYTES);
    expect(qualities).toEqual([0.82, 0.74, 0.66, 0.58, 0.5]);
    expect(text.length).toBe(500000);
  });

  it('a text exactly at the limit fits', () => {
    const { canvas, qualities } = fakeCanvas(() => 561184);
    encodeCanvasToDataUrl(canvas, AVATAR_MAX_BYTES);
    expect(qualities).toHaveLength(1);
  });

  it('fails after seven encodings when even 0.34 is too long', () => {
    const { canvas, qualities } = fakeCanvas(() => 700_000);
    expect(() => encodeCanvasToDataUrl(canvas, BANNER_MAX_BYTES)).toThrow('Изображение слишком большое после сжатия');
    expect(qualities).toEqual([0.82, 0.74, 0.66, 0.58, 0.5, 0.42, 0.34]);
  });

  it.each(['data:,', 'data:image/png;base64,'])('an engine answer beginning %j is a failure, not a picture', (prefix) => {
    const { canvas } = fakeCanvas(() => 100, prefix);
    expect(() => encodeCanvasToDataUrl(canvas, AVATAR_MAX_BYTES)).toThrow('Не удалось обработать изображение');
  });
});

describe('validateImageFile and readImageAsDataUrl', () => {
  const file = (type: string, size: number) => {
    const f = new File(['abc'], 'picked', { type });
    Object.defineProperty(f, 'size', { value: size });
    return f;
  };

  it.each([
    ['text/plain', 10, 'Выберите изображение'],
    ['', 10, 'Выберите изображение'],
    ['image/png', 9 * 1024 * 1024, 'Файл слишком большой (макс. 8 МБ)'],
    ['image/png', 8 * 1024 * 1024 + 1, 'Файл слишком большой (макс. 8 МБ)'],
  ])('%j of %d bytes: %s', (type, size, message) => {
    expect(() => validateImageFile(file(type, size))).toThrow(message);
  });

  it('passes an image of exactly 8 MiB', () => {
    expect(() => validateImageFile(file('image/jpeg', 8 * 1024 * 1024))).not.toThrow();
  });

  it('reads a picture as a data address', async () => {
    const png = new File([new Uint8Array([0x89, 0x50, 0x4e, 0x47])], 'a.png', { type: 'image/png' });
    await expect(readImageAsDataUrl(png)).resolves.toBe('data:image/png;base64,iVBORw==');
  });

  it('rejects, never throws, for a file that is no image', async () => {
    await expect(readImageAsDataUrl(file('text/plain', 3))).rejects.toThrow('Выберите изображение');
  });

  it('a reader error fails with the reading text', async () => {
    const spy = vi.spyOn(FileReader.prototype, 'readAsDataURL').mockImplementation(function (this: FileReader) {
      setTimeout(() => this.onerror?.(new ProgressEvent('error') as ProgressEvent<FileReader>));
    });
    await expect(readImageAsDataUrl(file('image/png', 3))).rejects.toThrow('Не удалось прочитать файл');
    spy.mockRestore();
  });
});

// ---- The crop with a fake picture and fake canvases ----

interface Drawn {
  canvas: { width: number; height: number };
  args: unknown[];
}

let canvases: { width: number; height: number; quality?: number }[];
let draws: Drawn[];
let noContext: boolean;

class FakeImage {
  onload: (() => void) | null = null;
  onerror: (() => void) | null = null;
  naturalWidth = 4000;
  naturalHeight = 3000;
  set src(value: string) {
    setTimeout(() => (value.startsWith('data:image/') ? this.onload?.() : this.onerror?.()));
  }
}

beforeEach(() => {
  canvases = [];
  draws = [];
  noContext = false;
  vi.stubGlobal('Image', FakeImage);
  const create = document.createElement.bind(document);
  vi.spyOn(document, 'createElement').mockImplementation((tag: string) => {
    if (tag !== 'canvas') return create(tag);
    const canvas = {
      width: 300,
      height: 150,
      getContext: () => (noContext ? null : { drawImage: (...args: unknown[]) => draws.push({ canvas, args }) }),
      toDataURL: () => 'data:image/jpeg;base64,AAAA',
    };
    canvases.push(canvas);
    return canvas as unknown as HTMLElement;
  });
});

afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

const SOURCE = 'data:image/png;base64,AAAA';
/** The size of the canvas that was encoded: the last one drawn into. */
const output = () => {
  const last = draws.at(-1)!.canvas;
  return [last.width, last.height];
};

describe('cropImageToDataUrl', () => {
  it.each([
    ['an avatar of 2000 × 2000', cropAvatarToDataUrl, { x: 10, y: 20, width: 2000, height: 2000 }, [256, 256]],
    ['a banner of 300 × 100 is never enlarged', cropBannerToDataUrl, { x: 0, y: 0, width: 300, height: 100 }, [300, 100]],
    ['a banner of 3000 × 1000', cropBannerToDataUrl, { x: 0, y: 0, width: 3000, height: 1000 }, [960, 320]],
    ['a frame narrower than half a pixel', cropAvatarToDataUrl, { x: 5, y: 5, width: 0.4, height: 0.4 }, [1, 1]],
    ['fractions round', cropBannerToDataUrl, { x: 0, y: 0, width: 299.6, height: 99.5 }, [300, 100]],
  ])('%s gives its size', async (_name, crop, area, size) => {
    await expect(crop(SOURCE, area)).resolves.toBe('data:image/jpeg;base64,AAAA');
    expect(output()).toEqual(size);
  });

  it('draws the source rectangle onto a canvas of the crop, then that onto the final one', async () => {
    await cropAvatarToDataUrl(SOURCE, { x: 100, y: 50, width: 1000, height: 1000 });
    expect(draws).toHaveLength(2);
    expect(draws[0].args.slice(1)).toEqual([100, 50, 1000, 1000, 0, 0, 1000, 1000]);
    expect(draws[1].args[0]).toBe(canvases.find((c) => c === draws[0].canvas));
    expect(draws[1].args.slice(1)).toEqual([0, 0, 256, 256]);
  });

  it('a crop larger than a canvas holds is drawn straight onto the final canvas', async () => {
    // 20000 × 20000 = 400 million pixels: above what the engine draws into.
    await cropAvatarToDataUrl(SOURCE, { x: 0, y: 0, width: 20000, height: 20000 });
    expect(draws).toHaveLength(1);
    expect(draws[0].args.slice(1)).toEqual([0, 0, 20000, 20000, 0, 0, 256, 256]);
    expect(canvases.every((c) => c.width * c.height <= 256 * 256)).toBe(true);
  });

  it('a crop over 32767 px on one side takes the same path', async () => {
    await cropBannerToDataUrl(SOURCE, { x: 0, y: 0, width: 40000, height: 100 });
    expect(draws).toHaveLength(1);
    expect(output()).toEqual([960, 2]);
  });

  it('fails with the canvas text without a drawing context', async () => {
    noContext = true;
    await expect(cropImageToDataUrl(SOURCE, { x: 0, y: 0, width: 10, height: 10 }, 256, AVATAR_MAX_BYTES)).rejects.toThrow('Canvas unavailable');
  });

  it('fails with the processing text when the picture does not decode', async () => {
    await expect(loadImage('not a picture')).rejects.toThrow('Не удалось обработать изображение');
    await expect(cropAvatarToDataUrl('garbage', { x: 0, y: 0, width: 10, height: 10 })).rejects.toThrow('Не удалось обработать изображение');
  });
});
