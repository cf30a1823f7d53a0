import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, render } from '../testing/render';
import { message } from '../testing/fakeClient';
import { MessageList, estimatedPartHeight, formatMessageTime } from './MessageList';
import { textWidthUnits } from './messageParts';

// jsdom lays nothing out: the list is given a height that holds every row,
// and each part the height the list took it to have.
let sizes: { mockRestore(): void }[];
beforeEach(() => {
  sizes = [
    vi.spyOn(Element.prototype, 'clientHeight', 'get').mockImplementation(function (this: Element) {
      return this.hasAttribute('data-message-list') ? 1e9 : 0;
    }),
    vi.spyOn(HTMLElement.prototype, 'offsetHeight', 'get').mockImplementation(function (this: HTMLElement) {
      if (!this.hasAttribute('data-index')) return 0;
      const units = textWidthUnits(this.textContent ?? '');
      return estimatedPartHeight({ from: this.hasAttribute('data-message-head') ? -1 : 0, last: this.dataset.messagePart === 'last', units }, 0);
    }),
  ];
});
afterEach(() => {
  cleanup();
  for (const size of sizes) size.mockRestore();
  document.getSelection()?.removeAllRanges();
});

// Of a script drawn in parts.
const LONG = Array.from({ length: 700 }, (_, i) => `語${i} `).join('').concat('the end');
const messages = [message(1, 1, 'first short'), message(2, 1, LONG), message(3, 1, 'last short')];
const head = (m: (typeof messages)[number]) => `${m.user_login}\n${formatMessageTime(m.created_at)}`;

// The copy of what is selected from (node, offset) to (node, offset): the
// text put on the clipboard, or null when the page's own copy is left to it.
function copied(from: [Node, number], to: [Node, number]): string | null {
  const range = document.createRange();
  range.setStart(...from);
  range.setEnd(...to);
  const selection = document.getSelection();
  selection?.removeAllRanges();
  selection?.addRange(range);
  let put: string | null = null;
  const event = new Event('copy', { bubbles: true, cancelable: true });
  Object.defineProperty(event, 'clipboardData', { value: { setData: (type: string, text: string) => { if (type === 'text/plain') put = text; } } });
  document.body.dispatchEvent(event);
  expect(event.defaultPrevented).toBe(put !== null);
  return put;
}

describe('copying from the message list', () => {
  it('copies the messages as sent: a long body whole, with no line break where a part ends', () => {
    const view = render(<MessageList messages={messages} />);
    const rows = [...view.container.querySelectorAll<HTMLElement>('[data-message-row]')];
    const parts = [...rows[1].querySelectorAll<HTMLElement>('[data-message-part]')];
    expect(parts.length).toBeGreaterThan(2);
    const text = (el: Element) => el.firstChild as Node;
    const last = parts.at(-1) as HTMLElement;
    const [login, time] = [...(rows[0].querySelector('[data-message-head]')?.children ?? [])];
    const cases: [string, [Node, number], [Node, number], string][] = [
      ['a long body, from its first letter to its last', [text(parts[0]), 0], [text(last), last.textContent?.length ?? 0], LONG],
      ['from inside one part to inside another', [text(parts[0]), 4], [text(parts[2]), 3], LONG.slice(4, LONG.indexOf(parts[2].textContent ?? '') + 3)],
      ['from the body element before its first part to the row after it', [rows[1].querySelector('[data-message-body]') as Node, 0], [rows[1], 2], LONG],
      ['two messages, header lines included', [text(login), 0], [text(parts[0]), 5], `${head(messages[0])}\nfirst short\n${head(messages[1])}\n${LONG.slice(0, 5)}`],
      ['from inside the time to the last message', [text(time), 2], [text(rows[2].querySelector('[data-message-part]') as Element), 4],
        `${head(messages[0]).slice(messages[0].user_login?.length ?? 0).slice(3)}\nfirst short\n${head(messages[1])}\n${LONG}\n${head(messages[2])}\nlast`],
    ];
    for (const [what, from, to, expected] of cases) expect(copied(from, to), what).toBe(expected);
  });

  it('leaves a selection that ends outside the list, or none, to the page', () => {
    const view = render(<MessageList messages={messages} />);
    const part = view.container.querySelector('[data-message-part]') as HTMLElement;
    const outside = document.body.appendChild(document.createElement('p'));
    outside.textContent = 'outside';
    expect(copied([part.firstChild as Node, 0], [outside.firstChild as Node, 3])).toBeNull();
    expect(copied([part.firstChild as Node, 2], [part.firstChild as Node, 2])).toBeNull();
    outside.remove();
  });
});
