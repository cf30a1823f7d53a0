import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

const here = dirname(fileURLToPath(import.meta.url));
const file = (path: string) => readFileSync(join(here, 'public', path));
const PNG_SIGNATURE = '89504e470d0a1a0a';

/** Width, height and colour type of a PNG. */
function png(bytes: Buffer) {
  expect(bytes.subarray(0, 8).toString('hex')).toBe(PNG_SIGNATURE);
  return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20), depth: bytes[24], colourType: bytes[25] };
}

const RGBA = { depth: 8, colourType: 6 };

describe('static files', () => {
  it('favicon.ico holds six 32-bit RGBA PNG images of 32, 16, 24, 48, 64 and 256 px, in that order', () => {
    const ico = file('favicon.ico');
    expect([ico.readUInt16LE(0), ico.readUInt16LE(2), ico.readUInt16LE(4)]).toEqual([0, 1, 6]);
    const entries = Array.from({ length: 6 }, (_, n) => {
      const e = 6 + 16 * n;
      const size = ico[e] || 256;
      const data = ico.subarray(ico.readUInt32LE(e + 12), ico.readUInt32LE(e + 12) + ico.readUInt32LE(e + 8));
      expect(ico.readUInt16LE(e + 6)).toBe(32);
      expect(png(data)).toEqual({ width: size, height: size, ...RGBA });
      return size;
    });
    expect(entries).toEqual([32, 16, 24, 48, 64, 256]);
  });

  it.each([
    ['favicon.png', 32, 32],
    ['avatars/default.png', 223, 31],
  ])('%s is a %i × %i RGBA PNG', (path, width, height) => {
    expect(png(file(path))).toEqual({ width, height, ...RGBA });
  });

  it('avatars/user-default.png is a 1024 × 1024 JPEG under its .png name', () => {
    const jpeg = file('avatars/user-default.png');
    expect(jpeg.subarray(0, 2).toString('hex')).toBe('ffd8');
    let at = 2;
    while (at < jpeg.length && !(jpeg[at + 1] >= 0xc0 && jpeg[at + 1] <= 0xc2)) at += 2 + jpeg.readUInt16BE(at + 2);
    expect([jpeg.readUInt16BE(at + 7), jpeg.readUInt16BE(at + 5)]).toEqual([1024, 1024]);
  });
});

describe('page document', () => {
  it('names the icons, the viewport, the title and the one root element', () => {
    const page = new DOMParser().parseFromString(readFileSync(join(here, '..', 'index.html'), 'utf8'), 'text/html');
    expect(page.documentElement.lang).toBe('en');
    const head = [...page.head.children].map((el) => el.outerHTML.replace(/\s*\/?>$/, '>'));
    expect(head).toEqual([
      '<meta charset="UTF-8">',
      '<link rel="icon" type="image/png" href="/favicon.png">',
      '<link rel="icon" type="image/x-icon" href="/favicon.ico">',
      '<meta name="viewport" content="width=device-width, initial-scale=1.0">',
      '<title>Nimbo</title>',
      '<script type="module" src="/main.tsx"></script>',
    ]);
    expect(page.body.innerHTML.trim()).toBe('<div id="root"></div>');
  });
});
