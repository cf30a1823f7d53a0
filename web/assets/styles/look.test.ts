// @vitest-environment node
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import postcss from 'postcss';
import { describe, expect, it } from 'vitest';
import { BRAND_FONT_IMPORT, BRAND_FONT_WEIGHTS, brandFontPath, brandFontRules } from './brandFont';
import { cssPlugins } from './postcss';

const here = dirname(fileURLToPath(import.meta.url));

/** Our own sheets, in the order that index.css imports them. */
function ownSheets(): { file: string; css: string }[] {
  const index = readFileSync(join(here, 'index.css'), 'utf8');
  return [...index.matchAll(/@import '(\.[^']+)';/g)].map(([, path]) => ({
    file: path,
    css: readFileSync(join(here, path), 'utf8'),
  }));
}

async function built(): Promise<string> {
  const css = ownSheets()
    .map((sheet) => sheet.css)
    .join('\n');
  return (await postcss(cssPlugins()).process(css, { from: join(here, 'index.css') })).css;
}

function declared(css: string, property: string): string {
  const match = css.match(new RegExp(`${property}:\\s*([^;]+);`));
  if (!match) throw new Error(`${property} not found`);
  return match[1].trim();
}

const rgba = (text: string) => text.match(/[\d.]+/g)!.map(Number);

describe('the style sheet for the web-view engine', () => {
  it('uses neither colour mixing nor the relational selector', async () => {
    const css = await built();
    expect(css).not.toMatch(/color-mix\(/);
    expect(css).not.toMatch(/:has\(/);
  });

  it('resolves the tokens to the mixed colours', async () => {
    const css = await built();
    // #0f172a mixed 92 % with 8 % white, in sRGB.
    const tone = [0x0f, 0x17, 0x2a].map((c) => c * 0.92 + 255 * 0.08);
    expect(rgba(declared(css, '--app-panel-tone')).slice(0, 3).map(Math.round)).toEqual(tone.map(Math.round));
    const panel = rgba(declared(css, '--app-main-panel-bg'));
    expect(panel.slice(0, 3).map(Math.round)).toEqual(tone.map(Math.round));
    expect(panel[3]).toBeCloseTo(0.54, 2);
    expect(rgba(declared(css, '--app-main-panel-border'))).toEqual([255, 255, 255, 0.09]);
    expect(rgba(declared(css, '--scrollbar-thumb-idle'))).toEqual([255, 255, 255, 0.14]);
    expect(rgba(declared(css, '--app-main-panel-shadow'))).toEqual([0, 8, 32, 0, 0, 0, 0.22]);
  });

  it('clips the brand gradient to the letters with the prefix the engine needs', async () => {
    expect(await built()).toMatch(/\.nimbo-brand \{[^}]*-webkit-background-clip: text;/);
  });
});

describe('where the look blurs', () => {
  // Selector → value of each rule of our own sheets that sets `property`.
  const rulesSetting = async (property: string) => {
    const root = postcss.parse(await built());
    const found: Record<string, string> = {};
    root.walkDecls(property, (decl) => {
      const rule = decl.parent as postcss.Rule;
      found[rule.selector.replace(/\s+/g, ' ')] = decl.value;
    });
    return found;
  };

  it('blurs a backdrop only where something other than the page background lies behind', async () => {
    // The panels and the frame lie over the page's smooth background: no blur
    // there (a software compositor pays it on every frame that touches them).
    expect(await rulesSetting('backdrop-filter')).toEqual({ '.titlebar-dropdown': 'blur(20px)' });
  });

  it('blurs the page behind a dialog and a banner picture behind a badge on copies of them', async () => {
    expect(await rulesSetting('filter')).toEqual({
      '.hub-pill-backdrop': 'blur(6px)',
      '.page-behind-hub-modal .app-sidebar, .page-behind-hub-modal .hub > .hub-sidebar, .page-behind-hub-modal .hub > .hub-main': 'blur(4px)',
      '.page-behind-update-prompt .app-layout': 'blur(6px)',
    });
  });
});

describe('the brand font', () => {
  const process = async (css: string) => (await postcss([brandFontRules()]).process(css, { from: undefined })).css;

  it('answers the style sheet web-font address with our own font files', async () => {
    const index = readFileSync(join(here, 'index.css'), 'utf8');
    expect(index).toContain(`@import ${BRAND_FONT_IMPORT};`);
    const css = await process(`@import ${BRAND_FONT_IMPORT};`);
    expect(css).not.toContain('@import');
    expect(css).not.toMatch(/https?:/);
    for (const weight of BRAND_FONT_WEIGHTS) {
      expect(css).toContain(`font-weight:${weight}`);
      expect(css).toContain(`url('${brandFontPath(weight)}') format('woff2')`);
    }
  });

  it('leaves every other import alone', async () => {
    expect(await process("@import './look.css';")).toBe("@import './look.css';");
  });
});
