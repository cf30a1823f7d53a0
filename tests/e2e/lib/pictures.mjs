// Pictures made at test time: PNG files from a colour function, and the
// page's own picture helpers compiled from their source for use inside the
// real program's page.
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { deflateSync } from 'node:zlib';
import { ROOT } from './nimbo.mjs';

const CRC = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const out = Buffer.alloc(12 + data.length);
  out.writeUInt32BE(data.length, 0);
  out.write(type, 4, 'ascii');
  data.copy(out, 8);
  out.writeUInt32BE(crc32(out.subarray(4, 8 + data.length)), 8 + data.length);
  return out;
}

/** An RGB PNG of width × height; colour(x, y) gives [r, g, b] in 0..255. */
export function pngOf(width, height, colour) {
  const row = width * 3 + 1;
  const raw = Buffer.alloc(row * height);
  for (let y = 0; y < height; y++) {
    raw[y * row] = 0;
    for (let x = 0; x < width; x++) {
      const [r, g, b] = colour(x, y);
      const o = y * row + 1 + x * 3;
      raw[o] = r;
      raw[o + 1] = g;
      raw[o + 2] = b;
    }
  }
  const head = Buffer.alloc(13);
  head.writeUInt32BE(width, 0);
  head.writeUInt32BE(height, 4);
  head[8] = 8;
  head[9] = 2;
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', head),
    chunk('IDAT', deflateSync(raw)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

/** A picture a person can tell apart: a diagonal gradient with a bright disc in the middle. */
export function portrait(width, height) {
  const cx = width / 2;
  const cy = height / 2;
  const r = Math.min(width, height) / 4;
  return pngOf(width, height, (x, y) =>
    (x - cx) ** 2 + (y - cy) ** 2 < r * r
      ? [250, 204, 21]
      : [Math.round((x / width) * 200) + 30, 60, Math.round((y / height) * 200) + 40],
  );
}

export function writePicture(dir, name, bytes) {
  fs.mkdirSync(dir, { recursive: true });
  const file = path.join(dir, name);
  fs.writeFileSync(file, bytes);
  return file;
}

/**
 * The page's picture helpers (web/hub/image/imageTools.ts), compiled from
 * their source into a script that, evaluated in a page, sets
 * window.__nimboImageTools to the module's exports.
 */
export function imageToolsScript() {
  const require = createRequire(path.join(ROOT, 'web', 'package.json'));
  const ts = require('typescript');
  const source = fs.readFileSync(path.join(ROOT, 'web', 'hub', 'image', 'imageTools.ts'), 'utf8');
  const { outputText } = ts.transpileModule(source, {
    compilerOptions: { module: ts.ModuleKind.CommonJS, target: ts.ScriptTarget.ES2021 },
  });
  return `(() => { const exports = {}; const module = { exports }; ${outputText}\n window.__nimboImageTools = module.exports; })();`;
}
