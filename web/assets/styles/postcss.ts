import colorMix from '@csstools/postcss-color-mix-function';
import autoprefixer from 'autoprefixer';
import tailwindcss from 'tailwindcss';
import tailwindConfig from '../../tailwind.config.ts';
import { brandFontRules } from './brandFont.ts';

/**
 * The style sheet's PostCSS plugins. The web-view engine (Chromium 102)
 * predates color-mix(), so the fixed mixes of the look become plain colours
 * here; autoprefixer adds the engine's prefixes (background-clip: text). The
 * brand font's web-font address is answered from our own files.
 */
export function cssPlugins() {
  return [
    brandFontRules(),
    tailwindcss(tailwindConfig),
    colorMix({ preserve: false }),
    autoprefixer({ overrideBrowserslist: ['chrome >= 102'] }),
  ];
}
