// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { bannerStyle, defaultBannerBackground } from './banner';

const HUE = 209;
const DEFAULT = { background: defaultBannerBackground(HUE) };

describe('bannerStyle', () => {
  it('the default background carries the hue', () => {
    expect(defaultBannerBackground(HUE)).toBe(
      'radial-gradient(ellipse 70% 120% at 12% 50%, hsl(209 45% 32%) 0%, transparent 58%), linear-gradient(180deg, #0f172a 0%, #1e1b4b 100%)',
    );
  });

  it.each([
    ['null', null],
    ['the empty text', ''],
    ['a preset that is none', 'preset:lava'],
    ['a preset named after an object key', 'preset:constructor'],
    ['a plain word', 'sunset'],
    ['another scheme', 'ftp://host/a.png'],
    ['a script address', 'javascript:alert(1)'],
    ['an upper-case scheme', 'HTTPS://host/a.png'],
  ])('%s gives the default background', (_name, value) => {
    expect(bannerStyle(value, HUE)).toEqual(DEFAULT);
  });

  it('a preset gives its gradient', () => {
    expect(bannerStyle('preset:ocean', HUE)).toEqual({ background: 'linear-gradient(180deg, #0369a1 0%, #0f172a 100%)' });
  });

  it.each([
    ['https://cdn.example/b.png', 'url("https://cdn.example/b.png")'],
    ['https://cdn.example/a"b.png', 'url("https://cdn.example/a%22b.png")'],
    ['http://x/"); background: red; ("', 'url("http://x/%22); background: red; (%22")'],
    ['data:image/jpeg;base64,AAAA', 'url("data:image/jpeg;base64,AAAA")'],
  ])('%s is a cover picture', (value, image) => {
    expect(bannerStyle(value, HUE)).toEqual({ backgroundImage: image, backgroundSize: 'cover', backgroundPosition: 'center' });
  });
});
