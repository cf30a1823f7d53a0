import { render } from '@testing-library/react';
import { usePageBehind } from './pageBehind';

function Shown({ mark }: { mark: string }) {
  usePageBehind(mark);
  return null;
}

const marked = (mark: string) => document.documentElement.classList.contains(mark);

describe('usePageBehind', () => {
  it('marks the page while a dialog shows, until the last of two closes', () => {
    expect(marked('page-behind-hub-modal')).toBe(false);
    const one = render(<Shown mark="page-behind-hub-modal" />);
    const two = render(<Shown mark="page-behind-hub-modal" />);
    expect(marked('page-behind-hub-modal')).toBe(true);
    expect(marked('page-behind-update-prompt')).toBe(false);

    one.unmount();
    expect(marked('page-behind-hub-modal')).toBe(true);
    two.unmount();
    expect(marked('page-behind-hub-modal')).toBe(false);
  });
});
