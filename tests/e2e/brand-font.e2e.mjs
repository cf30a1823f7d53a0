// The brand typeface comes from the program's own files: it is drawn with no
// network at all, and no request leaves the machine for it.
import assert from 'node:assert/strict';
import { group } from './lib/runner.mjs';
import { SignInScreen } from './lib/signin.mjs';

export default [
  group('brand font: drawn from our own files, offline', async (t) => {
    const app = await t.app();
    await t.must('the sign-in screen shows', () => new SignInScreen(app).isShown());

    await t.check('the brand heading is drawn in Orbitron, both weights loaded from /fonts/', async () => {
      const font = await app.page.evaluate(async () => {
        await document.fonts.ready;
        await Promise.all([document.fonts.load('600 20px Orbitron'), document.fonts.load('700 20px Orbitron')]);
        const heading = document.querySelector('.nimbo-brand');
        const faces = [...document.fonts].filter((f) => f.family.replace(/["']/g, '') === 'Orbitron');
        // The page's own files answer the font's addresses (the engine's fetch()
        // does not take the custom scheme; XMLHttpRequest does).
        const served = await Promise.all([600, 700].map((weight) => new Promise((resolve) => {
          const xhr = new XMLHttpRequest();
          xhr.open('GET', `/fonts/orbitron-latin-${weight}-normal.woff2`);
          xhr.onload = () => resolve(`${xhr.status} ${xhr.getResponseHeader('Content-Type')}`);
          xhr.onerror = () => resolve('failed');
          xhr.send();
        })));
        return {
          family: heading ? getComputedStyle(heading).fontFamily : null,
          drawn: document.fonts.check('700 28px Orbitron'),
          faces: faces.map((f) => `${f.weight} ${f.status}`).sort(),
          served,
        };
      });
      assert.match(font.family ?? '', /^"?Orbitron"?,/);
      assert.equal(font.drawn, true);
      assert.deepEqual(font.faces, ['600 loaded', '700 loaded']);
      assert.deepEqual(font.served, ['200 font/woff2', '200 font/woff2']);
      await app.screenshot(t.shotName('sign-in'));
    });

    await t.check('nothing tried to leave the machine during the start', () => {
      assert.deepEqual(t.guard.hosts(), []);
    });
  }),
];
