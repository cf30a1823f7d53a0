// The hub's picture pipeline in the real program's page: decode, crop and
// encode (the page's own cropAvatarToDataUrl and cropBannerToDataUrl, compiled
// from their source and evaluated in the page) of a 4000 × 3000 picture,
// against a plain canvas draw-and-encode of the same picture in the same page
// (decode, one drawImage of the same rectangle to the same output size, one
// JPEG encoding at 0.82). Median of several runs each, alternating.
//
//   node bench/picture_bench.mjs --program build/nimbo [--runs N]
import { imageToolsScript } from '../tests/e2e/lib/pictures.mjs';
import { median, runBench, startProgram } from './lib.mjs';

function parseArgs(argv) {
  const args = { program: null, runs: 9 };
  for (let i = 0; i < argv.length; i += 1) {
    const key = argv[i].replace(/^--/, '');
    if (!(key in args) || i + 1 >= argv.length) throw new Error(`unknown or incomplete argument ${argv[i]}`);
    args[key] = key === 'runs' ? Number(argv[(i += 1)]) : argv[(i += 1)];
  }
  if (!args.program) throw new Error('--program is required');
  return args;
}

const ms = (x) => `${x.toFixed(1)} ms`;

async function main() {
  const args = parseArgs(process.argv.slice(2));
  const app = await startProgram(args.program, { name: 'picture', connect: { protocolTimeout: 120000 } });
  try {
    const { page } = app;
    await page.evaluate(imageToolsScript());
    // A 4000 × 3000 photo-like picture, as a camera would give it: JPEG at 0.92.
    const source = await page.evaluate(() => {
      const c = document.createElement('canvas');
      c.width = 4000;
      c.height = 3000;
      const ctx = c.getContext('2d');
      const g = ctx.createLinearGradient(0, 0, 4000, 3000);
      g.addColorStop(0, '#0c4a6e');
      g.addColorStop(0.5, '#a78bfa');
      g.addColorStop(1, '#facc15');
      ctx.fillStyle = g;
      ctx.fillRect(0, 0, 4000, 3000);
      let seed = 11;
      const rnd = () => ((seed = (seed * 1103515245 + 12345) >>> 0) / 2 ** 32);
      for (let i = 0; i < 4000; i += 1) {
        ctx.fillStyle = `hsla(${Math.floor(rnd() * 360)} 70% 55% / 0.5)`;
        ctx.beginPath();
        ctx.arc(rnd() * 4000, rnd() * 3000, 4 + rnd() * 60, 0, Math.PI * 2);
        ctx.fill();
      }
      window.__picture = c.toDataURL('image/jpeg', 0.92);
      return { chars: window.__picture.length };
    });
    console.log(`picture: 4000 × 3000 JPEG, ${(source.chars / 1e6).toFixed(2)} million characters as a data address`);

    const cases = [
      { name: 'avatar', fn: 'cropAvatarToDataUrl', area: { x: 500, y: 0, width: 3000, height: 3000 }, out: [256, 256] },
      { name: 'banner', fn: 'cropBannerToDataUrl', area: { x: 0, y: 833, width: 4000, height: 1333.33 }, out: [960, 320] },
    ];
    for (const c of cases) {
      const times = await page.evaluate(
        async ({ fn, area, out, runs }) => {
          const tools = window.__nimboImageTools;
          const pipeline = async () => {
            const t = performance.now();
            const text = await tools[fn](window.__picture, area);
            return { ms: performance.now() - t, chars: text.length };
          };
          const plain = async () => {
            const t = performance.now();
            const image = new Image();
            image.src = window.__picture;
            await image.decode();
            const canvas = document.createElement('canvas');
            canvas.width = out[0];
            canvas.height = out[1];
            canvas.getContext('2d').drawImage(image, area.x, area.y, area.width, area.height, 0, 0, out[0], out[1]);
            const text = canvas.toDataURL('image/jpeg', 0.82);
            return { ms: performance.now() - t, chars: text.length };
          };
          // The same two draws as the pipeline (a canvas of the crop's size, then
          // the output), without its code around them: where the time goes.
          const twoStep = async () => {
            const t = performance.now();
            const image = new Image();
            image.src = window.__picture;
            await image.decode();
            const first = document.createElement('canvas');
            first.width = Math.round(area.width);
            first.height = Math.round(area.height);
            first.getContext('2d').drawImage(image, area.x, area.y, area.width, area.height, 0, 0, first.width, first.height);
            const canvas = document.createElement('canvas');
            canvas.width = out[0];
            canvas.height = out[1];
            canvas.getContext('2d').drawImage(first, 0, 0, out[0], out[1]);
            const text = canvas.toDataURL('image/jpeg', 0.82);
            return { ms: performance.now() - t, chars: text.length };
          };
          // One of each first, not counted: the decoder and the encoder warm up.
          await pipeline();
          await plain();
          await twoStep();
          const result = { pipeline: [], plain: [], twoStep: [], chars: 0 };
          const order = [['pipeline', pipeline], ['plain', plain], ['twoStep', twoStep]];
          for (let i = 0; i < runs; i += 1) {
            for (const [kind, run] of i % 2 ? [...order].reverse() : order) {
              const r = await run();
              result[kind].push(r.ms);
              if (kind === 'pipeline') result.chars = r.chars;
            }
          }
          return result;
        },
        { ...c, runs: args.runs },
      );
      const p = median(times.pipeline);
      const r = median(times.plain);
      console.log(`${c.name}: crop of ${Math.round(c.area.width)} × ${Math.round(c.area.height)} to ${c.out.join(' × ')} (median of ${args.runs}):`);
      console.log(`  pipeline ${ms(p)}, plain draw and encode ${ms(r)}; encoded ${times.chars} characters`);
      console.log(`  (the pipeline's two draws alone, without its code: ${ms(median(times.twoStep))})`);
      console.log(`ratio picture pipeline, ${c.name.padEnd(6)}                  ${(p / r).toFixed(3)}`);
    }
  } finally {
    await app.stop();
  }
}

runBench('picture', main);
