import { render } from '@testing-library/react';
import { usePageBehind, type PageBehindMark } from './pageBehind';

function Shown({ mark, active }: { mark: PageBehindMark; active: boolean }) {
  usePageBehind(mark, active);
  return null;
}

const marked = (mark: PageBehindMark) => document.documentElement.classList.contains(mark);

describe('usePageBehind', () => {
  it('marks the page while a dialog shows, until the last of two closes', () => {
    const one = render(<Shown mark="page-behind-hub-dialog" active={false} />);
    expect(marked('page-behind-hub-dialog')).toBe(false);
    one.rerender(<Shown mark="page-behind-hub-dialog" active />);
    const two = render(<Shown mark="page-behind-hub-dialog" active />);
    expect(marked('page-behind-hub-dialog')).toBe(true);
    expect(marked('page-behind-update-prompt')).toBe(false);

    one.rerender(<Shown mark="page-behind-hub-dialog" active={false} />);
    expect(marked('page-behind-hub-dialog')).toBe(true);
    two.unmount();
    expect(marked('page-behind-hub-dialog')).toBe(false);
  });
});
