// @vitest-environment node
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

// Every class of the frame's own families that its markup names has a rule in
// the style sheet (the frame's sheet or the shared look), and the sheet keeps
// to what the web view's engine reads.
const here = dirname(fileURLToPath(import.meta.url));
const sheet = ['frame.css', '../assets/styles/look.css', '../shared/UserAvatar.tsx']
  .map((file) => readFileSync(join(here, file), 'utf8'))
  .join('\n');
const frameSheet = readFileSync(join(here, 'frame.css'), 'utf8');

const FAMILIES = /^(titlebar|app|side|sidebar|account|user|notify|dm-recent)(-|$)/;
// Classes that only mark a state or a place for other rules, with no rule of their own.
const MARKERS = new Set(['titlebar--web', 'side-account', 'app-main', 'dm-recent-avatar', 'notify-item-avatar', 'user-status-dot--', 'titlebar-breadcrumbs-item']);

function classesOfMarkup(): string[] {
  const names = new Set<string>();
  for (const file of readdirSync(here)) {
    if (!file.endsWith('.tsx') || file.endsWith('.test.tsx')) continue;
    const text = readFileSync(join(here, file), 'utf8');
    for (const literal of text.matchAll(/['"`]([a-z0-9 \-[\]]+)['"`]/g)) {
      for (const name of literal[1].split(/\s+/)) if (FAMILIES.test(name)) names.add(name);
    }
  }
  return [...names].sort();
}

describe('the frame style sheet', () => {
  it('has a rule for every class of the frame families that the markup uses', () => {
    const used = classesOfMarkup();
    expect(used).toEqual(expect.arrayContaining(['titlebar-btn--close', 'notify-item--unread', 'side-server-btn--active', 'account-caret--open']));
    const missing = used.filter((name) => !MARKERS.has(name) && !sheet.includes(`.${name}`));
    expect(missing).toEqual([]);
  });

  it('uses no colour mixing and no relational selector', () => {
    expect(frameSheet.match(/color-mix\(|:has\(/g) ?? []).toEqual([]);
  });

  it('keeps the stacking levels of the frame', () => {
    const level = (selector: string) => {
      const at = frameSheet.indexOf(`${selector} {`);
      const block = frameSheet.slice(at, frameSheet.indexOf('}', at));
      return Number(/z-index: (\d+)/.exec(block)?.[1]);
    };
    expect({
      bar: level('.titlebar.titlebar--chrome'),
      rail: level('.titlebar-right-rail'),
      menu: level('.titlebar-window-menu'),
      dropdown: level('.titlebar-dropdown'),
      tooltip: level('.titlebar-tooltip--portal'),
    }).toEqual({ bar: 9000, rail: 9001, menu: 9003, dropdown: 9500, tooltip: 10000 });
  });
});
