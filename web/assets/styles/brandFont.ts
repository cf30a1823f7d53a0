import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import type { AtRule, Plugin as PostcssPlugin } from 'postcss';
import type { Plugin as VitePlugin } from 'vite';

// The brand typeface, Orbitron (SIL Open Font License), weights 600 and 700.
// The style sheet asks for it with a web-font address on the own origin; that
// address is answered at build time from the program's own files, so starting
// the program asks no outside service for a font.

export const BRAND_FONT_IMPORT = "url('/css2?family=Orbitron:wght@600;700&display=swap')";
export const BRAND_FONT_WEIGHTS = [600, 700] as const;

const fontFile = (weight: number) => `orbitron-latin-${weight}-normal.woff2`;
export const brandFontPath = (weight: number) => `/fonts/${fontFile(weight)}`;

/** The @font-face rules that the web-font address stands for. */
export function brandFontFaces(): string {
  return BRAND_FONT_WEIGHTS.map(
    (weight) =>
      `@font-face{font-family:'Orbitron';font-style:normal;font-display:swap;font-weight:${weight};` +
      `src:url('${brandFontPath(weight)}') format('woff2')}`,
  ).join('\n');
}

/** PostCSS: the brand font's import becomes its @font-face rules. */
export function brandFontRules(): PostcssPlugin {
  return {
    postcssPlugin: 'nimbo-brand-font',
    AtRule: {
      import(rule: AtRule, { parse }) {
        const params = rule.params.trim().replace(/"/g, "'");
        if (params !== BRAND_FONT_IMPORT) return;
        rule.replaceWith(parse(brandFontFaces()).nodes);
      },
    },
  };
}

/** Vite: the font files themselves, copied into the build under /fonts/. */
export function brandFontFiles(): VitePlugin {
  const require = createRequire(import.meta.url);
  return {
    name: 'nimbo-brand-font',
    apply: 'build',
    generateBundle() {
      for (const weight of BRAND_FONT_WEIGHTS) {
        const source = readFileSync(require.resolve(`@fontsource/orbitron/files/${fontFile(weight)}`));
        this.emitFile({ type: 'asset', fileName: brandFontPath(weight).slice(1), source });
      }
    },
  };
}
