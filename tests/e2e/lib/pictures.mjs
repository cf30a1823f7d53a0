// Pictures made at test time: PNG files from a colour function, and the
// page's own picture helpers compiled from their source for use inside the
// real program's page.
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { pngFromRows } from '../../../web/assets/png.mjs';
import { ROOT } from './nimbo.mjs';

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
  return pngFromRows(width, height, 3, raw);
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
