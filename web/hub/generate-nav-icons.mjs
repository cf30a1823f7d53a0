#!/usr/bin/env node
// Draws the two pictures of the hub's navigation (24 × 24 RGBA PNG, light grey
// outlines on a transparent ground) and writes them into navIcons.ts as data
// addresses. The result is committed; run again after changing a drawing:
//   node hub/generate-nav-icons.mjs
import { writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { pngFromRows } from '../assets/png.mjs';

const SIZE = 24;
const INK = [0xe2, 0xe8, 0xf0];
const SAMPLES = 5;

function png(alpha) {
  const raw = Buffer.alloc((SIZE * 4 + 1) * SIZE);
  let o = 0;
  for (let y = 0; y < SIZE; y++) {
    raw[o++] = 0;
    for (let x = 0; x < SIZE; x++) {
      raw[o++] = INK[0];
      raw[o++] = INK[1];
      raw[o++] = INK[2];
      raw[o++] = Math.round(alpha[y * SIZE + x] * 255);
    }
  }
  return pngFromRows(SIZE, SIZE, 4, raw, { level: 9 });
}

/** Coverage of a shape given as an inside test, by supersampling each pixel. */
function draw(inside) {
  const alpha = new Float64Array(SIZE * SIZE);
  for (let y = 0; y < SIZE; y++)
    for (let x = 0; x < SIZE; x++) {
      let hits = 0;
      for (let sy = 0; sy < SAMPLES; sy++)
        for (let sx = 0; sx < SAMPLES; sx++)
          if (inside(x + (sx + 0.5) / SAMPLES, y + (sy + 0.5) / SAMPLES)) hits++;
      alpha[y * SIZE + x] = hits / (SAMPLES * SAMPLES);
    }
  return alpha;
}

const STROKE = 1.6;
/** The outline of a rounded rectangle, STROKE wide. */
function roundRectOutline(x0, y0, x1, y1, r) {
  const d = (x, y) => {
    const qx = Math.abs(x - (x0 + x1) / 2) - ((x1 - x0) / 2 - r);
    const qy = Math.abs(y - (y0 + y1) / 2) - ((y1 - y0) / 2 - r);
    return Math.hypot(Math.max(qx, 0), Math.max(qy, 0)) + Math.min(Math.max(qx, qy), 0) - r;
  };
  return (x, y) => Math.abs(d(x, y)) <= STROKE / 2;
}
const ring = (cx, cy, r) => (x, y) => Math.abs(Math.hypot(x - cx, y - cy) - r) <= STROKE / 2;
/** The upper half of a ring: a figure's shoulders. */
const shoulders = (cx, cy, r) => (x, y) => y <= cy + STROKE / 2 && ring(cx, cy, r)(x, y);
const any = (...shapes) => (x, y) => shapes.some((s) => s(x, y));

// Dashboard: one tall panel on the left, a tall and a short one stacked on the right.
const feed = any(roundRectOutline(3, 3, 11, 21, 2), roundRectOutline(13, 3, 21, 12.5, 2), roundRectOutline(13, 15.5, 21, 21, 2));
// Three figures: the middle one in front, two smaller behind it.
const friends = any(
  ring(12, 8, 3),
  shoulders(12, 20.5, 5.6),
  ring(4.4, 10, 2.1),
  shoulders(3.8, 19, 3.2),
  ring(19.6, 10, 2.1),
  shoulders(20.2, 19, 3.2),
);

const url = (alpha) => 'data:image/png;base64,' + png(alpha).toString('base64');
const here = dirname(fileURLToPath(import.meta.url));
writeFileSync(
  join(here, 'navIcons.ts'),
  `// Pictures of the hub's navigation entries (24 × 24 PNG), drawn by generate-nav-icons.mjs.\n` +
    `export const FEED_NAV_ICON =\n  '${url(draw(feed))}';\n\n` +
    `export const FRIENDS_NAV_ICON =\n  '${url(draw(friends))}';\n`,
);
