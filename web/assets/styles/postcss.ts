import colorMix from '@csstools/postcss-color-mix-function';
import autoprefixer from 'autoprefixer';
import tailwindcss from 'tailwindcss';
import tailwindConfig from '../../tailwind.config.ts';

/**
 * The style sheet's PostCSS plugins. The web-view engine (Chromium 102)
 * predates color-mix(), so the fixed mixes of the look become plain colours
 * here; autoprefixer adds the engine's prefixes (background-clip: text).
 */
export function cssPlugins() {
  return [
    tailwindcss(tailwindConfig),
    colorMix({ preserve: false }),
    autoprefixer({ overrideBrowserslist: ['chrome >= 102'] }),
  ];
}
