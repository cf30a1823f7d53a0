#!/usr/bin/env node
// Draws the page's binary images into assets/public/: the logo as PNG and ICO
// (rasterised from logo.svg's own panes), the title-bar picture and the
// portrait. The results are committed, so the build never runs this; run it
// again after changing logo.svg:  node assets/generate-images.mjs
// The portrait is encoded as JPEG by ImageMagick's `convert`.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { pngFromRows } from './png.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const publicDir = join(here, 'public');

// ---- PNG and ICO writers ---------------------------------------------------

/** PNG of an image {width, height, rgba: Float64Array of straight RGBA in 0..1}; channels 4 or 3. */
export function encodePng(image, channels = 4) {
  const { width, height, rgba } = image;
  const raw = Buffer.alloc((width * channels + 1) * height);
  let o = 0;
  for (let y = 0; y < height; y++) {
    raw[o++] = 0; // filter: none
    for (let x = 0; x < width; x++) {
      const i = (y * width + x) * 4;
      for (let c = 0; c < channels; c++) raw[o++] = Math.round(Math.min(1, Math.max(0, rgba[i + c])) * 255);
    }
  }
  return pngFromRows(width, height, channels, raw, { level: 9 });
}

/** A Windows icon whose entries are PNG images, in the order given. */
export function encodeIco(entries) {
  const header = Buffer.alloc(6 + 16 * entries.length);
  header.writeUInt16LE(0, 0);
  header.writeUInt16LE(1, 2); // icon
  header.writeUInt16LE(entries.length, 4);
  let offset = header.length;
  entries.forEach(({ size, png }, n) => {
    const e = 6 + 16 * n;
    header[e] = size >= 256 ? 0 : size;
    header[e + 1] = size >= 256 ? 0 : size;
    header[e + 2] = 0; // no palette
    header[e + 3] = 0;
    header.writeUInt16LE(1, e + 4); // planes
    header.writeUInt16LE(32, e + 6); // bits per pixel
    header.writeUInt32LE(png.length, e + 8);
    header.writeUInt32LE(offset, e + 12);
    offset += png.length;
  });
  return Buffer.concat([header, ...entries.map((entry) => entry.png)]);
}

// ---- A small canvas: shapes given as inside-tests, antialiased by supersampling ----

function canvas(width, height) {
  return { width, height, rgba: new Float64Array(width * height * 4) };
}

function hex(color) {
  const v = parseInt(color.slice(1), 16);
  return [((v >> 16) & 255) / 255, ((v >> 8) & 255) / 255, (v & 255) / 255];
}

/**
 * Paints colour (hex text, or a function of x, y giving [r, g, b]) with the
 * given opacity wherever inside(x, y) holds, in pixel units, over the canvas.
 */
function paint(img, inside, color, opacity = 1, samples = 4, box = [0, 0, img.width, img.height]) {
  const fixed = typeof color === 'string' ? hex(color) : null;
  const [x0, y0, x1, y1] = box.map((v, i) => Math.max(0, Math.min(i % 2 ? img.height : img.width, v)));
  for (let py = Math.floor(y0); py < Math.ceil(y1); py++) {
    for (let px = Math.floor(x0); px < Math.ceil(x1); px++) {
      let hits = 0;
      for (let sy = 0; sy < samples; sy++) {
        for (let sx = 0; sx < samples; sx++) {
          if (inside(px + (sx + 0.5) / samples, py + (sy + 0.5) / samples)) hits++;
        }
      }
      if (hits === 0) continue;
      const a = (opacity * hits) / (samples * samples);
      const [r, g, b] = fixed ?? color(px + 0.5, py + 0.5);
      const i = (py * img.width + px) * 4;
      const da = img.rgba[i + 3];
      const oa = a + da * (1 - a);
      for (const [c, v] of [r, g, b].entries()) {
        img.rgba[i + c] = oa === 0 ? 0 : (v * a + img.rgba[i + c] * da * (1 - a)) / oa;
      }
      img.rgba[i + 3] = oa;
    }
  }
}

function insidePolygon(points) {
  return (x, y) => {
    let inside = false;
    for (let i = 0, j = points.length - 1; i < points.length; j = i++) {
      const [xi, yi] = points[i];
      const [xj, yj] = points[j];
      if (yi > y !== yj > y && x < ((xj - xi) * (y - yi)) / (yj - yi) + xi) inside = !inside;
    }
    return inside;
  };
}

function segmentDistance(x, y, [ax, ay], [bx, by]) {
  const dx = bx - ax;
  const dy = by - ay;
  const t = Math.max(0, Math.min(1, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy || 1)));
  return Math.hypot(x - (ax + t * dx), y - (ay + t * dy));
}

/** Within half the width of a closed or open polyline: a stroke with round joins and caps. */
function nearPolyline(points, width, closed = true) {
  return (x, y) => {
    const last = closed ? points.length : points.length - 1;
    for (let i = 0; i < last; i++) {
      if (segmentDistance(x, y, points[i], points[(i + 1) % points.length]) <= width / 2) return true;
    }
    return false;
  };
}

const inCircle = (cx, cy, r) => (x, y) => (x - cx) ** 2 + (y - cy) ** 2 <= r * r;

function inRoundRect(x0, y0, x1, y1, r) {
  return (x, y) => {
    if (x < x0 || x > x1 || y < y0 || y > y1) return false;
    const cx = Math.max(x0 + r, Math.min(x1 - r, x));
    const cy = Math.max(y0 + r, Math.min(y1 - r, y));
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r;
  };
}

// ---- The logo, from logo.svg ---------------------------------------------------

function logoPanes() {
  const svg = readFileSync(join(publicDir, 'logo.svg'), 'utf8');
  return [...svg.matchAll(/<path ([^>]*)\/>/g)].map(([, attrs]) => {
    const attr = (name, fallback) => attrs.match(new RegExp(`(?:^|\\s)${name}="([^"]*)"`))?.[1] ?? fallback;
    const numbers = attr('d').replace(/[MZ]/g, ' ').trim().split(/[\s,]+/).map(Number);
    const points = [];
    for (let i = 0; i < numbers.length; i += 2) points.push([numbers[i], numbers[i + 1]]);
    return {
      points,
      fill: attr('fill'),
      fillOpacity: Number(attr('fill-opacity', '1')),
      stroke: attr('stroke'),
      strokeOpacity: Number(attr('stroke-opacity', '1')),
      strokeWidth: Number(attr('stroke-width', '1')),
    };
  });
}

function drawLogo(size) {
  const img = canvas(size, size);
  const scale = size / 32;
  const samples = size <= 64 ? 8 : 4;
  for (const pane of logoPanes()) {
    const points = pane.points.map(([x, y]) => [x * scale, y * scale]);
    paint(img, insidePolygon(points), pane.fill, pane.fillOpacity, samples);
    paint(img, nearPolyline(points, pane.strokeWidth * scale), pane.stroke, pane.strokeOpacity, samples);
  }
  return img;
}

// ---- The title-bar picture: chat and bell icons, an avatar, a name and a caret ----

// 5 × 7 capitals for the shown name.
const GLYPHS = {
  N: ['10001', '11001', '10101', '10011', '10001', '10001', '10001'],
  I: ['111', '010', '010', '010', '010', '010', '111'],
  M: ['10001', '11011', '10101', '10101', '10001', '10001', '10001'],
  B: ['11110', '10001', '10001', '11110', '10001', '10001', '11110'],
  O: ['01110', '10001', '10001', '10001', '10001', '10001', '01110'],
  U: ['10001', '10001', '10001', '10001', '10001', '10001', '01110'],
  S: ['01111', '10000', '10000', '01110', '00001', '00001', '11110'],
  E: ['11111', '10000', '10000', '11110', '10000', '10000', '11111'],
  R: ['11110', '10001', '10001', '11110', '10100', '10010', '10001'],
  ' ': ['000', '000', '000', '000', '000', '000', '000'],
};

function drawText(img, text, x, y, dot, color) {
  let pen = x;
  for (const letter of text) {
    const rows = GLYPHS[letter];
    rows.forEach((row, r) =>
      [...row].forEach((bit, c) => {
        if (bit === '1') {
          const bx = pen + c * dot;
          const by = y + r * dot;
          paint(img, (px, py) => px >= bx && px < bx + dot && py >= by && py < by + dot, color, 1, 4, [
            bx - 1,
            by - 1,
            bx + dot + 1,
            by + dot + 1,
          ]);
        }
      }),
    );
    pen += (rows[0].length + 1) * dot;
  }
  return pen;
}

function drawAccountCluster() {
  const img = canvas(223, 31);
  const icon = '#94a3b8';
  // Chat bubble: a rounded box with a tail, outlined.
  const bubble = inRoundRect(4, 8, 20, 20, 3);
  const bubbleInner = inRoundRect(5.5, 9.5, 18.5, 18.5, 1.8);
  paint(img, (x, y) => bubble(x, y) && !bubbleInner(x, y), icon);
  paint(img, insidePolygon([[7, 19.5], [11, 19.5], [7, 24]]), icon);
  // Bell: a dome with a brim and a clapper, outlined.
  const bellOuter = (x, y) => (inCircle(40, 13, 6)(x, y) && y <= 13) || (x >= 34 && x <= 46 && y > 13 && y <= 20);
  const bellInner = (x, y) => (inCircle(40, 13, 4.5)(x, y) && y <= 13) || (x >= 35.5 && x <= 44.5 && y > 13 && y <= 18.8);
  paint(img, (x, y) => bellOuter(x, y) && !bellInner(x, y), icon);
  paint(img, inRoundRect(32.5, 19, 47.5, 20.6, 0.8), icon);
  paint(img, inCircle(40, 23, 1.8), icon);
  // Avatar: a round tile with a sky-to-violet gradient, a ring and a status dot.
  const sky = hex('#38bdf8');
  const violet = hex('#a78bfa');
  paint(img, inCircle(70, 15.5, 12), (x, y) => {
    const t = Math.max(0, Math.min(1, (x - 58 + y - 3.5) / 24));
    return sky.map((v, i) => v + (violet[i] - v) * t);
  });
  paint(img, (x, y) => inCircle(70, 15.5, 12)(x, y) && !inCircle(70, 15.5, 11)(x, y), '#ffffff', 0.35);
  drawText(img, 'NU', 63.5, 12, 1, '#ffffff');
  paint(img, inCircle(79, 24.5, 3.6), '#0f172a');
  paint(img, inCircle(79, 24.5, 2.6), '#22c55e');
  // Display name and caret.
  drawText(img, 'NIMBO USER', 90, 11, 1.3, '#e2e8f0');
  paint(img, nearPolyline([[202, 13], [206, 17], [210, 13]], 1.6, false), icon);
  return img;
}

// ---- The portrait: a square illustration -------------------------------------------

function drawPortrait(size = 1024) {
  const img = canvas(size, size);
  const s = size / 1024;
  const top = hex('#0c4a6e');
  const bottom = hex('#4c1d95');
  paint(img, () => true, (x, y) => top.map((v, i) => v + (bottom[i] - v) * ((x + y) / (2 * size))), 1, 1);
  paint(img, inCircle(300 * s, 260 * s, 340 * s), '#38bdf8', 0.18, 2);
  paint(img, inCircle(820 * s, 880 * s, 300 * s), '#a78bfa', 0.2, 2);
  // Shoulders and neck.
  paint(img, (x, y) => ((x - 512 * s) / (380 * s)) ** 2 + ((y - 1090 * s) / (330 * s)) ** 2 <= 1, '#1e293b', 1, 2);
  paint(img, (x, y) => ((x - 512 * s) / (380 * s)) ** 2 + ((y - 1090 * s) / (330 * s)) ** 2 <= 1 &&
    Math.abs(x - 512 * s) < 70 * s + (y - 760 * s) * 0.6, '#0ea5e9', 0.55, 2);
  paint(img, inRoundRect(452 * s, 560 * s, 572 * s, 800 * s, 50 * s), '#d9a37f', 1, 2);
  // Head, hair, ears, face.
  const head = (x, y) => ((x - 512 * s) / (190 * s)) ** 2 + ((y - 470 * s) / (225 * s)) ** 2 <= 1;
  paint(img, inCircle(322 * s, 480 * s, 38 * s), '#d9a37f', 1, 2);
  paint(img, inCircle(702 * s, 480 * s, 38 * s), '#d9a37f', 1, 2);
  paint(img, head, '#f0bf96', 1, 2);
  paint(img, (x, y) => ((x - 512 * s) / (215 * s)) ** 2 + ((y - 380 * s) / (175 * s)) ** 2 <= 1 &&
    (y < 360 * s + Math.abs(x - 512 * s) * 0.35 || Math.abs(x - 512 * s) > 165 * s), '#3b2a4d', 1, 2);
  paint(img, inCircle(440 * s, 480 * s, 20 * s), '#1e293b', 1, 2);
  paint(img, inCircle(584 * s, 480 * s, 20 * s), '#1e293b', 1, 2);
  paint(img, inCircle(447 * s, 473 * s, 6 * s), '#ffffff', 0.9, 2);
  paint(img, inCircle(591 * s, 473 * s, 6 * s), '#ffffff', 0.9, 2);
  paint(img, inCircle(410 * s, 545 * s, 28 * s), '#fb7185', 0.25, 2);
  paint(img, inCircle(614 * s, 545 * s, 28 * s), '#fb7185', 0.25, 2);
  const smile = [];
  for (let t = 0; t <= 16; t++) {
    const a = Math.PI * (0.2 + 0.6 * (t / 16));
    smile.push([512 * s + Math.cos(a) * 70 * s, 540 * s + Math.sin(a) * 50 * s]);
  }
  paint(img, nearPolyline(smile, 12 * s, false), '#9f4a3c', 1, 2);
  return img;
}

// ---- Write everything ------------------------------------------------------------

const ICO_SIZES = [32, 16, 24, 48, 64, 256];

writeFileSync(join(publicDir, 'favicon.png'), encodePng(drawLogo(32)));
writeFileSync(
  join(publicDir, 'favicon.ico'),
  encodeIco(ICO_SIZES.map((size) => ({ size, png: encodePng(drawLogo(size)) }))),
);
writeFileSync(join(publicDir, 'avatars', 'default.png'), encodePng(drawAccountCluster()));

const work = mkdtempSync(join(tmpdir(), 'nimbo-images-'));
try {
  const portrait = join(work, 'portrait.png');
  writeFileSync(portrait, encodePng(drawPortrait(), 3));
  // Stored under a .png name, as JPEG data.
  execFileSync('convert', [portrait, '-strip', '-quality', '86', `jpeg:${join(publicDir, 'avatars', 'user-default.png')}`]);
} finally {
  rmSync(work, { recursive: true, force: true });
}
console.log('images written to', publicDir);
