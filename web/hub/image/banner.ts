import type { CSSProperties } from 'react';

export interface BannerPreset {
  id: string;
  label: string;
}

export const BANNER_PRESETS: readonly BannerPreset[] = [
  { id: 'ember', label: 'Уголь' },
  { id: 'ocean', label: 'Океан' },
  { id: 'forest', label: 'Лес' },
  { id: 'midnight', label: 'Полночь' },
  { id: 'rose', label: 'Роза' },
  { id: 'sunset', label: 'Закат' },
];

export const BANNER_PRESET_GRADIENTS: Readonly<Record<string, string>> = {
  ember: 'linear-gradient(180deg, #9a3412 0%, #1c1917 100%)',
  ocean: 'linear-gradient(180deg, #0369a1 0%, #0f172a 100%)',
  forest: 'linear-gradient(180deg, #166534 0%, #052e16 100%)',
  midnight: 'linear-gradient(180deg, #312e81 0%, #0f172a 100%)',
  rose: 'linear-gradient(180deg, #be185d 0%, #1e1b4b 100%)',
  sunset: 'linear-gradient(180deg, #c2410c 0%, #431407 100%)',
};

export const BANNER_PRESET_PREFIX = 'preset:';

/** The banner of a user without a picture: a glow in the user's hue over the night gradient. */
export function defaultBannerBackground(hue: number): string {
  return (
    `radial-gradient(ellipse 70% 120% at 12% 50%, hsl(${hue} 45% 32%) 0%, transparent 58%), ` +
    'linear-gradient(180deg, #0f172a 0%, #1e1b4b 100%)'
  );
}

/** Whether a banner or avatar text is a picture the page may show as an image. */
export function isPictureAddress(value: string): boolean {
  return value.startsWith('data:image/') || value.startsWith('http://') || value.startsWith('https://');
}

/** The style of the banner layer for a user's banner_url. */
export function bannerStyle(bannerUrl: string | null | undefined, hue: number): CSSProperties {
  if (bannerUrl) {
    if (bannerUrl.startsWith(BANNER_PRESET_PREFIX)) {
      const id = bannerUrl.slice(BANNER_PRESET_PREFIX.length);
      if (Object.prototype.hasOwnProperty.call(BANNER_PRESET_GRADIENTS, id)) {
        return { background: BANNER_PRESET_GRADIENTS[id] };
      }
    } else if (isPictureAddress(bannerUrl)) {
      return {
        backgroundImage: `url("${bannerUrl.replace(/"/g, '%22')}")`,
        backgroundSize: 'cover',
        backgroundPosition: 'center',
      };
    }
  }
  return { background: defaultBannerBackground(hue) };
}
