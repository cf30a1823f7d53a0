// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { biographyToSave, dialogDrafts, dialogSave, nameDraftFor, nameToSave } from './profileEdit';

describe('the name', () => {
  it.each([
    [{ login: 'ivan_petrov', display_name: null }, 'Ivan Petrov'],
    [{ login: 'ivan_petrov', display_name: '  ' }, '  '],
    [{ login: 'ivan', display_name: 'Ваня' }, 'Ваня'],
  ])('the field of %j reads %j', (user, draft) => {
    expect(nameDraftFor(user)).toBe(draft);
  });

  it.each([
    ['  Маша ', 'Маша'],
    ['', null],
    ['   ', null],
  ])('saving %j sends %j', (draft, value) => {
    expect(nameToSave(draft)).toBe(value);
  });
});

describe('biographyToSave', () => {
  const emoji = '😀'; // two UTF-16 units
  it.each([
    ['white space only', ' \n\t ', null],
    ['trimmed', '  о себе  ', 'о себе'],
    ['190 units stay', 'a'.repeat(190), 'a'.repeat(190)],
    ['longer is cut to 190', 'b'.repeat(250), 'b'.repeat(190)],
    ['a pair across the cut is left out whole', 'c'.repeat(189) + emoji + 'tail', 'c'.repeat(189)],
    ['a pair just inside the cut stays', 'd'.repeat(188) + emoji + 'tail', 'd'.repeat(188) + emoji],
  ])('%s', (_name, draft, saved) => {
    const result = biographyToSave(draft);
    expect(result).toBe(saved);
    if (result) expect(/[\ud800-\udbff]$/.test(result)).toBe(false);
  });
});

describe('the profile dialog', () => {
  const user = { bio: 'старое', banner_url: null };

  it.each([
    ['an https banner fills the link', 'https://img/b.png', { bio: 'старое', banner: 'https://img/b.png', link: 'https://img/b.png' }],
    ['a data banner leaves it empty', 'data:image/jpeg;base64,AA', { bio: 'старое', banner: 'data:image/jpeg;base64,AA', link: '' }],
    ['a preset leaves it empty', 'preset:ocean', { bio: 'старое', banner: 'preset:ocean', link: '' }],
    ['no banner', null, { bio: 'старое', banner: null, link: '' }],
  ])('opens: %s', (_name, banner, drafts) => {
    expect(dialogDrafts(null, { ...user, banner_url: banner })).toEqual(drafts);
  });

  it('the loaded record wins over the user, the user stands in for its nulls', () => {
    expect(dialogDrafts({ bio: 'из профиля', banner_url: null }, { bio: 'старое', banner_url: 'preset:rose' })).toEqual({
      bio: 'из профиля',
      banner: 'preset:rose',
      link: '',
    });
    expect(dialogDrafts(null, { bio: null, banner_url: null }).bio).toBe('');
  });

  it.each([
    ['nothing changed', { bio: 'старое', banner: null, link: '' }, { kind: 'unchanged' }],
    ['only spaces added', { bio: '  старое ', banner: null, link: '  ' }, { kind: 'unchanged' }],
    ['an ftp link', { bio: 'старое', banner: null, link: 'ftp://x/y.png' }, { kind: 'invalid', error: 'Ссылка должна начинаться с http:// или https://' }],
    ['a script link', { bio: 'x', banner: null, link: 'javascript:alert(1)' }, { kind: 'invalid', error: 'Ссылка должна начинаться с http:// или https://' }],
    ['a link is trimmed and wins over the banner', { bio: 'старое', banner: 'preset:ocean', link: ' https://a/b.png ' }, { kind: 'send', changes: { bio: 'старое', banner_url: 'https://a/b.png' } }],
    ['a preset', { bio: 'старое', banner: 'preset:forest', link: '' }, { kind: 'send', changes: { bio: 'старое', banner_url: 'preset:forest' } }],
    ['an emptied biography', { bio: '   ', banner: null, link: '' }, { kind: 'send', changes: { bio: null, banner_url: null } }],
  ])('saves: %s', (_name, drafts, outcome) => {
    expect(dialogSave(drafts, null, user)).toEqual(outcome);
  });
});
