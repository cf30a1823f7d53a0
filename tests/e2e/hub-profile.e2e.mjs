// The home hub in the real program against the local community server: its
// pages, editing the profile (name, biography, banner link), an avatar picked,
// cropped and uploaded through the crop dialog and then shown by the frame,
// and the page's picture encoder run inside the program's own engine.
import assert from 'node:assert/strict';
import path from 'node:path';
import { group, scaled } from './lib/runner.mjs';
import { imageToolsScript, pngOf, portrait, writePicture } from './lib/pictures.mjs';
import { openHubPage } from './lib/hub.mjs';
import { SignInScreen, waitSignedIn } from './lib/signin.mjs';

const aria = (role, name) => `::-p-aria([name="${name}"][role="${role}"])`;

// What the page blurs, as the engine computed it: the first class of each
// element with a backdrop blur, and of each element with a filter.
const blurs = (page) => page.evaluate(() => {
  const all = [...document.querySelectorAll('*')];
  const named = (els) => els.map((el) => el.classList[0] ?? el.tagName.toLowerCase());
  return {
    backdrop: named(all.filter((el) => getComputedStyle(el).backdropFilter !== 'none')),
    filtered: named(all.filter((el) => getComputedStyle(el).filter !== 'none')),
  };
});

async function signedInHub(t, server, login, password, label) {
  const app = await t.app({ home: t.home(label), apiBaseUrl: server.url, label });
  await new SignInScreen(app).signIn(login, password);
  await waitSignedIn(app.page, 'Панель');
  await app.page.waitForSelector(aria('region', 'Главная'), { timeout: scaled(15000) });
  // The profile record has answered: the tiles hold figures.
  await app.page.waitForFunction(() => document.querySelector('.hub-stat-tile-value')?.textContent !== '…', { timeout: scaled(15000) });
  return app;
}

/** The stored user as the server keeps it. */
function stored(server, login) {
  return server.server.state.data.users.find((u) => u.login === login);
}

async function patchesSince(server, since) {
  return (await server.requests()).filter((r) => r.method === 'PATCH' && r.path === '/api/account/profile').slice(since);
}

async function waitFor(app, fn, arg, timeout = scaled(15000)) {
  return (await app.page.waitForFunction(fn, { timeout, polling: 100 }, arg)).jsonValue();
}

// Picks a picture for the avatar and waits for its crop dialog to take it:
// the widget reports its frame once the picture is laid out.
async function openAvatarCrop(app, file) {
  const { page } = app;
  const input = await page.waitForSelector('.hub-hero-avatar-wrap input[type="file"]');
  await input.uploadFile(file);
  await page.waitForSelector(aria('dialog', 'Обрезка аватара'), { timeout: scaled(15000) });
  await waitFor(app, () => {
    const apply = [...document.querySelectorAll('.hub-modal-btn--primary')].find((b) => b.textContent === 'Применить');
    return apply && !apply.disabled;
  });
}

// Empties a field as a person does: a click into it, Ctrl+A, Backspace.
async function emptyField(page, field) {
  await field.click();
  await page.keyboard.down('Control');
  await page.keyboard.press('KeyA');
  await page.keyboard.up('Control');
  await page.keyboard.press('Backspace');
}

/**
 * Drags with the mouse from a point of the element of `selector` (`from`: a
 * fraction of its width, and pixels from its top or else its middle) to the
 * darkened surroundings left of its dialog, and releases there. Gives the
 * release point.
 */
async function dragOutOfDialog(page, selector, from = {}) {
  const points = await page.evaluate(
    (sel, { x = 0.5, top = null }) => {
      const element = document.querySelector(sel);
      const dialog = element.closest('[role="dialog"]');
      const box = element.getBoundingClientRect();
      const start = { x: box.left + box.width * x, y: top === null ? box.top + box.height / 2 : box.top + top };
      const end = { x: dialog.getBoundingClientRect().left / 2, y: start.y };
      return { start, end, onSurroundings: document.elementFromPoint(end.x, end.y) === dialog.parentElement };
    },
    selector,
    from,
  );
  assert.ok(points.onSurroundings, 'the release point lies on the dialog’s surroundings');
  await page.mouse.move(points.start.x, points.start.y);
  await page.mouse.down();
  await page.mouse.move(points.end.x, points.end.y, { steps: 12 });
  await page.mouse.up();
  // What the release set off has been drawn.
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
  return points.end;
}

/** The pixel size of a picture address, decoded by the page. */
function pictureSize(app, src) {
  return app.page.evaluate(
    (s) =>
      new Promise((resolve, reject) => {
        const image = new Image();
        image.onload = () => resolve([image.naturalWidth, image.naturalHeight]);
        image.onerror = () => reject(new Error('the picture does not decode'));
        image.src = s;
      }),
    src,
  );
}

export default [
  group('hub profile: pages, name, biography, link, avatar through the crop dialog', async (t) => {
    const server = await t.community();
    const app = await signedInHub(t, server, 'alice', 'alice-password', 'hub-profile');
    const page = app.page;

    await t.must('the hub shows the sidebar, the profile page and its figures', async () => {
      const shown = await page.evaluate(() => ({
        greeting: document.querySelector('.hub-greeting')?.textContent,
        name: document.querySelector('.hub-username')?.textContent,
        title: document.querySelector('.hub-toolbar-title')?.textContent,
        tiles: [...document.querySelectorAll('.hub-stat-tile-label')].map((e) => e.textContent),
        achievements: document.querySelectorAll('.hub-achievement').length,
        line: document.querySelector('#achievements-heading + .hub-section-sub')?.textContent,
        panelBare: getComputedStyle(document.querySelector('.app-body-content')).backgroundColor,
      }));
      assert.match(shown.greeting, /^(Доброе утро|Добрый день|Добрый вечер),$/);
      assert.equal(shown.name, 'Алиса Морозова');
      assert.equal(shown.title, 'Профиль');
      assert.deepEqual(shown.tiles, ['Дата регистрации', 'Сообщений отправлено', 'Друзей']);
      assert.equal(shown.achievements, 4);
      assert.match(shown.line, /^\d из 4 получено$/);
      assert.equal(shown.panelBare, 'rgba(0, 0, 0, 0)', 'the content panel drops its ground around the hub');
    });
    await t.check('screenshot of the profile page', () => app.screenshot(t.shotName('profile')));

    await t.check('each page of the navigation shows with its title; screenshots', async () => {
      for (const [entry, title, shot] of [
        ['Лента', 'Лента', 'feed'],
        ['Друзья', 'Друзья', 'friends'],
        ['Поддержка', 'Поддержка', 'support'],
        ['Настройки', 'Настройки', 'settings'],
      ]) {
        await openHubPage(app.page, entry);
        await waitFor(app, (want) => document.querySelector('.hub-toolbar-title')?.textContent === want, title);
        await app.screenshot(t.shotName(shot));
      }
      await (await page.waitForSelector(aria('button', 'Открыть профиль'))).click();
      await waitFor(app, () => document.querySelector('.hub-toolbar-title')?.textContent === 'Профиль');
    });

    await t.check('the unread badge on "Друзья" shows alice’s two unread messages', async () => {
      const label = await waitFor(app, () => document.querySelector('.hub-nav-badge')?.getAttribute('aria-label'));
      assert.equal(label, 'Непрочитанных сообщений: 2');
    });

    let patches = (await patchesSince(server, 0)).length;
    await t.check('a new name is saved, and the sidebar and the title bar show it', async () => {
      const field = await page.waitForSelector('#hub-display-name');
      await field.click({ count: 3 });
      await page.keyboard.press('Backspace');
      await field.type('Алиса из e2e');
      await (await page.waitForSelector(aria('button', 'Сохранить имя'))).click();
      await waitFor(app, () => document.querySelector('.hub-username')?.textContent === 'Алиса из e2e');
      const sent = await patchesSince(server, patches);
      assert.equal(sent.length, 1);
      assert.equal(stored(server, 'alice').display_name, 'Алиса из e2e');
      const titleBar = await page.evaluate(() => document.querySelector('.account-display-name')?.textContent);
      assert.equal(titleBar, 'Алиса из e2e');
      patches += sent.length;
    });

    await t.check('a link that is no web address is refused in the dialog, nothing sent', async () => {
      await (await page.waitForSelector(aria('button', 'Изменить профиль'))).click();
      const link = await page.waitForSelector('#hub-banner-url');
      await link.type('ftp://files.example/banner.png');
      await (await page.waitForSelector(aria('button', 'Сохранить'))).click();
      const error = await waitFor(app, () => document.querySelector('.hub-modal-error')?.textContent);
      assert.equal(error, 'Ссылка должна начинаться с http:// или https://');
      assert.equal((await patchesSince(server, patches)).length, 0);
      await app.screenshot(t.shotName('dialog-link-error'));
      // Behind the dialog the page's parts are blurred, once (a filter); the
      // title bar over the surroundings stays sharp; no backdrop blur at all.
      assert.deepEqual(await blurs(page), { backdrop: [], filtered: ['app-sidebar', 'hub-sidebar', 'hub-main'] });
    });

    // A picture address on this machine: the engine asks for it, and nothing leaves.
    const bannerLink = `${server.url}/e2e/banner.png`;
    await t.check('the biography and a banner link are saved and shown', async () => {
      const link = await page.waitForSelector('#hub-banner-url');
      await link.click({ count: 3 });
      await page.keyboard.press('Backspace');
      await link.type(bannerLink);
      const bio = await page.waitForSelector('#hub-bio-input');
      await emptyField(page, bio);
      await bio.type('Пишу тесты для Nimbo 🚀');
      await app.screenshot(t.shotName('dialog-filled'));
      await (await page.waitForSelector(aria('button', 'Сохранить'))).click();
      await waitFor(app, () => !document.querySelector('[role="dialog"]'));
      const hero = await page.evaluate(() => ({
        bio: document.querySelector('.hub-hero-sub')?.textContent,
        banner: document.querySelector('.hub-hero-bg')?.style.backgroundImage,
      }));
      assert.equal(hero.bio, 'Пишу тесты для Nimbo 🚀');
      assert.equal(hero.banner, `url("${bannerLink}")`);
      // Over the picture each badge shows a blurred copy of it; the page is sharp again.
      assert.deepEqual(await blurs(page), { backdrop: [], filtered: ['hub-pill-backdrop', 'hub-pill-backdrop'] });
      assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('.hub-pill-backdrop')].map((el) => el.style.backgroundImage)),
        [`url("${bannerLink}")`, `url("${bannerLink}")`]);
      const user = stored(server, 'alice');
      assert.equal(user.bio, 'Пишу тесты для Nimbo 🚀');
      assert.equal(user.banner_url, bannerLink);
      patches = (await patchesSince(server, 0)).length;
    });

    await t.check('a preset banner replaces the link', async () => {
      await (await page.waitForSelector(aria('button', 'Изменить профиль'))).click();
      assert.equal(await page.$eval('#hub-banner-url', (e) => e.value), bannerLink);
      await (await page.waitForSelector(aria('option', 'Океан'))).click();
      assert.equal(await page.$eval('#hub-banner-url', (e) => e.value), '');
      await (await page.waitForSelector(aria('button', 'Сохранить'))).click();
      await waitFor(app, () => !document.querySelector('[role="dialog"]'));
      assert.equal(stored(server, 'alice').banner_url, 'preset:ocean');
      await app.screenshot(t.shotName('profile-edited'));
    });

    const pictures = path.join(t.home('pictures').root, 'pictures');
    await t.check('a drag from the biography past the dialog’s edge keeps the dialog and the text; a click on the surroundings closes it', async () => {
      const before = (await patchesSince(server, 0)).length;
      await (await page.waitForSelector(aria('button', 'Изменить профиль'))).click();
      const bio = await page.waitForSelector('#hub-bio-input');
      await emptyField(page, bio);
      const typed = 'Выделяю этот текст мышью и веду её за край окна';
      await bio.type(typed);
      // Pressed right of the text's end on its line: the drag selects it all, leftwards.
      const end = await dragOutOfDialog(page, '#hub-bio-input', { x: 0.95, top: 20 });
      const after = await page.evaluate(() => {
        const field = document.querySelector('#hub-bio-input');
        return { open: !!field?.closest('[role="dialog"]'), value: field?.value, selected: field ? field.selectionEnd - field.selectionStart : 0 };
      });
      await app.screenshot(t.shotName('bio-dragged-out'));
      assert.equal(after.open, true, 'the dialog is still open');
      await page.mouse.click(end.x, end.y);
      await waitFor(app, () => !document.querySelector('[role="dialog"]'));
      assert.equal(after.value, typed);
      assert.equal(after.selected, typed.length, 'the drag selected the text');
      assert.equal((await patchesSince(server, 0)).length, before, 'a cancelled dialog sends nothing');
    });

    await t.check('the crop dialog stays while its picture is dragged out past its edge; a click on the surroundings closes it', async () => {
      const file = writePicture(pictures, 'dragged.png', portrait(1600, 1200));
      const before = stored(server, 'alice').avatar_url;
      await openAvatarCrop(app, file);
      const start = await page.evaluate(() => document.querySelector('.reactEasyCrop_Image')?.style.transform);
      const end = await dragOutOfDialog(page, '.hub-crop-area');
      const after = await page.evaluate(() => ({
        open: !!document.querySelector('.hub-crop-area')?.closest('[role="dialog"]'),
        placed: document.querySelector('.reactEasyCrop_Image')?.style.transform,
        applies: document.querySelector('.hub-modal-foot .hub-modal-btn--primary')?.disabled === false,
      }));
      await app.screenshot(t.shotName('crop-dragged-out'));
      assert.equal(after.open, true, 'the crop dialog is still open');
      await page.mouse.click(end.x, end.y);
      await waitFor(app, () => !document.querySelector('[role="dialog"]'));
      assert.notEqual(after.placed, start, 'the picture moved with the drag');
      assert.equal(after.applies, true, '"Применить" still took the crop');
      assert.equal(stored(server, 'alice').avatar_url, before, 'a cancelled crop changes no avatar');
    });

    await t.must('an avatar picked, cropped in the dialog and uploaded', async () => {
      const file = writePicture(pictures, 'portrait.png', portrait(1600, 1200));
      await openAvatarCrop(app, file);
      const round = await page.evaluate(() => getComputedStyle(document.querySelector('.reactEasyCrop_CropArea')).borderRadius);
      assert.equal(round, '50%');
      await app.screenshot(t.shotName('avatar-crop'));
      await (await page.waitForSelector(aria('button', 'Применить'))).click();
      await waitFor(app, () => !document.querySelector('[role="dialog"]'));
      await waitFor(app, () => document.querySelector('.hub-hero-avatar-btn')?.textContent === 'Изменить фото');
    });

    await t.check('the uploaded avatar is a 256 × 256 JPEG, and the title bar and hub show it', async () => {
      const avatar = stored(server, 'alice').avatar_url;
      assert.match(avatar, /^data:image\/jpeg;base64,/);
      assert.ok(avatar.length <= 561184, `the avatar text is ${avatar.length} characters`);
      assert.deepEqual(await pictureSize(app, avatar), [256, 256]);
      const shown = await waitFor(app, (a) => {
        const bar = document.querySelector('.account-trigger img.user-avatar');
        const side = document.querySelector('.hub-profile img.user-avatar');
        const hero = document.querySelector('.hub-hero-avatar-wrap img.user-avatar');
        return bar && side && hero && [bar, side, hero].every((img) => img.src === a && img.complete && img.naturalWidth === 256) ? true : null;
      }, avatar);
      assert.equal(shown, true);
      // The frame keeps the new user: it is written back to web storage.
      const kept = await page.evaluate(() => JSON.parse(localStorage.getItem('nimbo_user') ?? sessionStorage.getItem('nimbo_user')).avatar_url);
      assert.equal(kept, avatar);
      await app.screenshot(t.shotName('avatar-shown'));
      await app.captureScreen(t.shotName('avatar-shown'));
    });

    await t.check('a banner picked in the dialog is cropped wide to 960 × 320 and saved on "Сохранить"', async () => {
      const file = writePicture(pictures, 'banner.png', portrait(3000, 1000));
      await (await page.waitForSelector(aria('button', 'Изменить профиль'))).click();
      const input = await page.waitForSelector('.hub-modal input[type="file"]');
      await input.uploadFile(file);
      await page.waitForSelector(aria('dialog', 'Обрезка баннера'), { timeout: scaled(15000) });
      await waitFor(app, () => {
        const apply = [...document.querySelectorAll('.hub-modal-btn--primary')].find((b) => b.textContent === 'Применить');
        return apply && !apply.disabled;
      });
      await app.screenshot(t.shotName('banner-crop'));
      const before = (await patchesSince(server, 0)).length;
      await (await page.waitForSelector(aria('button', 'Применить'))).click();
      await waitFor(app, () => document.querySelectorAll('[role="dialog"]').length === 1);
      assert.equal((await patchesSince(server, 0)).length, before, 'nothing is sent before the dialog is saved');
      await (await page.waitForSelector(aria('button', 'Сохранить'))).click();
      await waitFor(app, () => !document.querySelector('[role="dialog"]'));
      const banner = stored(server, 'alice').banner_url;
      assert.match(banner, /^data:image\/jpeg;base64,/);
      assert.ok(banner.length <= 533127, `the banner text is ${banner.length} characters`);
      assert.deepEqual(await pictureSize(app, banner), [960, 320]);
      const shown = await page.evaluate(() => document.querySelector('.hub-hero-bg').style.backgroundImage.slice(0, 28));
      assert.equal(shown, 'url("data:image/jpeg;base64,');
      await app.screenshot(t.shotName('banner-shown'));
    });

    await t.check('a file that is no picture is refused with its reason, no crop dialog', async () => {
      const file = writePicture(pictures, 'notes.txt', Buffer.from('not a picture'));
      const input = await page.waitForSelector('.hub-hero-avatar-wrap input[type="file"]');
      await input.uploadFile(file);
      const error = await waitFor(app, () => document.querySelector('.hub-hero-edit-error')?.textContent);
      assert.equal(error, 'Выберите изображение');
      assert.equal(await page.$('[role="dialog"]'), null);
    });
  }, { timeout: 240000 }),

  group('hub picture encoder in the program’s engine: sizes, prefix, limits', async (t) => {
    const server = await t.community();
    const app = await signedInHub(t, server, 'bob', 'bob-password', 'hub-encoder');
    const page = app.page;
    await page.evaluate(imageToolsScript());

    // A source picture drawn by the page: a gradient with noise, as PNG.
    const makeSource = (width, height, noise = 0) =>
      page.evaluate(
        ([w, h, n]) => {
          const canvas = document.createElement('canvas');
          canvas.width = w;
          canvas.height = h;
          const ctx = canvas.getContext('2d');
          const g = ctx.createLinearGradient(0, 0, w, h);
          g.addColorStop(0, '#0369a1');
          g.addColorStop(1, '#facc15');
          ctx.fillStyle = g;
          ctx.fillRect(0, 0, w, h);
          if (n) {
            const data = ctx.getImageData(0, 0, w, h);
            let seed = 7;
            for (let i = 0; i < data.data.length; i++) {
              seed = (seed * 1103515245 + 12345) >>> 0;
              if (i % 4 !== 3) data.data[i] = seed >>> 24;
            }
            ctx.putImageData(data, 0, 0);
          }
          window.__source = canvas.toDataURL('image/png');
          return window.__source.length;
        },
        [width, height, noise],
      );

    const crop = (fn, area, ...rest) =>
      page.evaluate(
        async ([f, a, r]) => {
          try {
            const text = await window.__nimboImageTools[f](window.__source, a, ...r);
            const image = new Image();
            image.src = text;
            await image.decode();
            return { ok: true, prefix: text.slice(0, 23), length: text.length, size: [image.naturalWidth, image.naturalHeight] };
          } catch (e) {
            return { ok: false, error: e.message };
          }
        },
        [fn, area, rest],
      );

    await t.check('what this engine’s canvas holds', async () => {
      const sizes = [[32767, 8], [32768, 8], [65535, 4], [65536, 4], [70000, 4], [16385, 16385], [20000, 20000]];
      const answers = await page.evaluate((list) => list.map(([w, h]) => {
        const c = document.createElement('canvas');
        c.width = w;
        c.height = h;
        const ctx = c.getContext('2d');
        if (ctx) ctx.fillRect(0, 0, 4, 4);
        const text = c.toDataURL('image/jpeg', 0.5);
        c.width = 0;
        return `${w}×${h}: ${ctx ? 'context' : 'no context'}, ${text.slice(0, 16)}`;
      }), sizes);
      for (const line of answers) t.log(line);
    });

    await t.check('avatar and banner sizes: scaled down, never enlarged, at least one pixel', async () => {
      await makeSource(3000, 2000);
      const cases = [
        ['cropAvatarToDataUrl', { x: 100, y: 0, width: 2000, height: 2000 }, [256, 256], 561184],
        ['cropBannerToDataUrl', { x: 0, y: 500, width: 3000, height: 1000 }, [960, 320], 533127],
        ['cropBannerToDataUrl', { x: 10, y: 10, width: 300, height: 100 }, [300, 100], 533127],
        ['cropAvatarToDataUrl', { x: 5, y: 5, width: 0.4, height: 0.4 }, [1, 1], 561184],
      ];
      for (const [fn, area, size, limit] of cases) {
        const r = await crop(fn, area);
        assert.ok(r.ok, `${fn} ${JSON.stringify(area)}: ${r.error}`);
        assert.equal(r.prefix, 'data:image/jpeg;base64,');
        assert.deepEqual(r.size, size, `${fn} ${JSON.stringify(area)}`);
        assert.ok(r.length <= limit);
      }
    });

    await t.check('a noisy banner is brought under its limit by lowering the quality', async () => {
      await makeSource(960, 320, 1);
      const r = await crop('cropBannerToDataUrl', { x: 0, y: 0, width: 960, height: 320 });
      assert.ok(r.ok, r.error);
      assert.ok(r.length <= 533127, `${r.length}`);
      const first = await page.evaluate(() => {
        const img = new Image();
        img.src = window.__source;
        return img.decode().then(() => {
          const c = document.createElement('canvas');
          c.width = 960;
          c.height = 320;
          c.getContext('2d').drawImage(img, 0, 0);
          return c.toDataURL('image/jpeg', 0.82).length;
        });
      });
      t.log(`noisy 960 × 320 banner: ${first} characters at quality 0.82, ${r.length} sent`);
    });

    await t.check('noise that stays over the limit at quality 0.34 fails with the compression text', async () => {
      await makeSource(960, 320, 1);
      // A budget of 20 KiB: far below what noise of this size needs at any quality.
      const r = await crop('cropImageToDataUrl', { x: 0, y: 0, width: 960, height: 320 }, 960, 20 * 1024);
      assert.deepEqual(r, { ok: false, error: 'Изображение слишком большое после сжатия' });
    });

    await t.check('a crop wider than a canvas holds (this engine encodes one as "data:,") still gives the picture', async () => {
      // The source is a PNG made here: red on the left half, blue on the right.
      const wide = pngOf(70000, 4, (x) => (x < 35000 ? [200, 30, 30] : [30, 30, 200]));
      await page.evaluate((b64) => (window.__source = `data:image/png;base64,${b64}`), wide.toString('base64'));
      const ends = (fnBody) =>
        page.evaluate(async (body) => {
          const AsyncFunction = (async () => undefined).constructor;
          const text = await new AsyncFunction('tools', 'source', body)(window.__nimboImageTools, window.__source);
          if (!text.startsWith('data:image/')) return { text: text.slice(0, 16) };
          const img = new Image();
          img.src = text;
          await img.decode();
          const c = document.createElement('canvas');
          c.width = img.naturalWidth;
          c.height = img.naturalHeight;
          const ctx = c.getContext('2d');
          ctx.drawImage(img, 0, 0);
          const at = (x) => [...ctx.getImageData(x, 0, 1, 1).data].slice(0, 3);
          return { text: text.slice(0, 23), size: [img.naturalWidth, img.naturalHeight], left: at(100), right: at(img.naturalWidth - 100) };
        }, fnBody);
      // The same crop through a canvas of the crop's full size, as a plain two-step draw would do it.
      const plain = await ends(`
        const img = await tools.loadImage(source);
        const first = document.createElement('canvas'); first.width = 70000; first.height = 4;
        first.getContext('2d').drawImage(img, 0, 0, 70000, 4, 0, 0, 70000, 4);
        const out = document.createElement('canvas'); out.width = 960; out.height = 1;
        out.getContext('2d').drawImage(first, 0, 0, 960, 1);
        return out.toDataURL('image/jpeg', 0.82);`);
      t.log(`a plain two-step crop of 70000 × 4 gives ${JSON.stringify(plain)}`);
      const r = await ends(`return tools.cropBannerToDataUrl(source, { x: 0, y: 0, width: 70000, height: 4 });`);
      assert.equal(r.text, 'data:image/jpeg;base64,');
      assert.deepEqual(r.size, [960, 1]);
      assert.ok(r.left[0] > 150 && r.left[2] < 90, `left end ${r.left}`);
      assert.ok(r.right[2] > 150 && r.right[0] < 90, `right end ${r.right}`);
    });

    await t.check('a picture that does not decode fails with the processing text', async () => {
      await page.evaluate(() => (window.__source = 'data:image/png;base64,AAAA'));
      const r = await crop('cropAvatarToDataUrl', { x: 0, y: 0, width: 10, height: 10 });
      assert.deepEqual(r, { ok: false, error: 'Не удалось обработать изображение' });
    });
  }, { timeout: 180000 }),
];
