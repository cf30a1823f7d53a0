import { fireEvent, render } from '@testing-library/react';
import type { User } from '../api/types';
import { UserAvatar, loginHue } from './UserAvatar';

const alice: User = {
  id: 1,
  login: 'alice',
  display_name: 'Alice Liddell',
  avatar_url: 'https://cdn.example/alice.png',
  banner_url: null,
  bio: null,
  status: 'idle',
};

describe('loginHue', () => {
  it.each([
    ['', 0],
    ['a', 209],
    ['ab', (97 * 17 + 98 * 17) % 360],
    ['Жора', [...'Жора'].reduce((h, c) => (h + c.charCodeAt(0) * 17) % 360, 0)],
  ])('%j → %d', (login, hue) => {
    expect(loginHue(login)).toBe(hue);
  });
});

describe('UserAvatar', () => {
  it('draws the picture with the status dot in a wrap', () => {
    const { container } = render(<UserAvatar user={alice} className="dm-recent-avatar" />);
    const wrap = container.firstElementChild!;
    expect(wrap).toHaveClass('user-avatar-wrap');
    expect(wrap).not.toHaveClass('user-avatar-wrap--lg');
    const img = wrap.querySelector('img')!;
    expect(img).toHaveAttribute('src', alice.avatar_url);
    expect(img.getAttribute('class')).toBe('user-avatar dm-recent-avatar');
    const dot = wrap.querySelector('.user-status-dot')!;
    expect(dot).toHaveClass('user-status-dot--idle');
    expect(dot).toHaveAttribute('title', 'Не активен');
    expect(dot).toHaveAttribute('aria-hidden', 'true');
  });

  it('falls back to initials on the login hue when the picture fails, until the address changes', () => {
    const { container, rerender } = render(<UserAvatar user={alice} showStatus={false} />);
    fireEvent.error(container.querySelector('img')!);
    const box = container.firstElementChild as HTMLElement;
    expect(box.tagName).toBe('SPAN');
    expect(box).toHaveTextContent('AL');
    expect(box).toHaveAttribute('aria-hidden', 'true');
    expect(box.style.backgroundColor).not.toBe('');
    rerender(<UserAvatar user={alice} showStatus={false} />);
    expect(container.querySelector('img')).toBeNull();
    rerender(<UserAvatar user={{ ...alice, avatar_url: 'https://cdn.example/new.png' }} showStatus={false} />);
    expect(container.querySelector('img')).toHaveAttribute('src', 'https://cdn.example/new.png');
  });

  it.each([
    ['no picture', { ...alice, avatar_url: null }, undefined, 'AL'],
    ['an empty src overrides the picture', alice, '', 'AL'],
    ['blank display name takes the login form', { ...alice, avatar_url: null, display_name: '  ', login: 'ivan_petrov' }, undefined, 'IP'],
  ])('%s: initials', (_name, user, src, initials) => {
    const { container } = render(<UserAvatar user={user} src={src} showStatus={false} />);
    expect(container.querySelector('img')).toBeNull();
    expect(container.firstElementChild).toHaveTextContent(initials);
  });

  it('uses src over the user picture, square form, status override and the large wrap', () => {
    const { container } = render(
      <UserAvatar user={alice} src="/x.png" square status="dnd" className="user-avatar--lg" />,
    );
    expect(container.firstElementChild).toHaveClass('user-avatar-wrap', 'user-avatar-wrap--lg');
    expect(container.querySelector('img')!.getAttribute('class')).toBe('user-avatar user-avatar--square user-avatar--lg');
    expect(container.querySelector('img')).toHaveAttribute('src', '/x.png');
    expect(container.querySelector('.user-status-dot')).toHaveClass('user-status-dot--dnd');
  });

  it('has no wrap and no dot without status', () => {
    const { container } = render(<UserAvatar user={{ ...alice, status: '' as never }} />);
    expect(container.firstElementChild!.tagName).toBe('IMG');
    expect(container.querySelector('.user-status-dot')).toBeNull();
  });
});
