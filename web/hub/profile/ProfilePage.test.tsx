import { act, fireEvent, render, screen, waitFor, within } from '../../testing/render';
import { useState } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { UNEXPECTED_ANSWER_MESSAGE } from '../../api/client';
import { fakeClient, flush, HOME_HUB_CALLS, ME, profileOf, type FakeClient } from '../../testing/fakeClient';
import type { User } from '../../api/types';
import { HomeHub } from '../HomeHub';

vi.mock('../image/imageTools', async (original) => ({
  ...(await original<typeof import('../image/imageTools')>()),
  cropAvatarToDataUrl: vi.fn(async () => 'data:image/jpeg;base64,AVATAR'),
  cropBannerToDataUrl: vi.fn(async () => 'data:image/jpeg;base64,BANNER'),
}));
vi.mock('react-easy-crop', () => ({
  default: ({ onCropComplete }: { onCropComplete: (a: unknown, p: unknown) => void }) => (
    <button type="button" onClick={() => onCropComplete({}, { x: 0, y: 0, width: 10, height: 10 })}>
      place frame
    </button>
  ),
}));

let api: FakeClient;
let updates: User[];

function Root({ start }: { start: User }) {
  const [user, setUser] = useState(start);
  return (
    <HomeHub
      user={user}
      api={api.client}
      onUserUpdate={(next) => {
        updates.push(next);
        setUser(next);
      }}
      requestedDmUserId={null}
      onDmRequestHandled={() => undefined}
    />
  );
}

async function show(start: User = ME) {
  render(<Root start={start} />);
  await act(async () => undefined);
}

const nameField = () => document.getElementById('hub-display-name') as HTMLInputElement;
const click = async (name: string | RegExp) => {
  fireEvent.click(screen.getByRole('button', { name }));
  await flush();
};
const patches = () => api.updateAccountProfile.mock.calls.map(([changes]) => changes);
const png = (name = 'me.png') => new File([new Uint8Array([0x89, 0x50, 0x4e, 0x47, 1, 2, 3])], name, { type: 'image/png' });
const shownOutcomes = () => screen.queryAllByRole('dialog').length + screen.queryAllByRole('alert').length;
const pick = async (input: HTMLInputElement, file: File) => {
  const before = shownOutcomes();
  fireEvent.change(input, { target: { files: [file] } });
  // Reading the file is a real FileReader: wait for its dialog or its error.
  await waitFor(() => expect(shownOutcomes()).toBeGreaterThan(before));
};
const avatarInput = () => document.querySelector('.hub-hero-avatar-wrap input[type=file]') as HTMLInputElement;
const dialog = () => screen.getByRole('dialog', { name: 'Редактировать профиль' });

beforeEach(() => {
  api = fakeClient({ user: ME, only: HOME_HUB_CALLS });
  updates = [];
});

describe('what the page shows', () => {
  it('placeholders while the record is not loaded', async () => {
    api.getAccountProfile.mockImplementation(() => new Promise(() => undefined));
    await show();
    expect(screen.getAllByText('…')).toHaveLength(3);
    expect(screen.getByText('Загрузка…')).toBeInTheDocument();
    expect(document.querySelector('.hub-achievement')).toBeNull();
  });

  it('the loaded figures and achievements', async () => {
    await show();
    const tile = (label: string) => screen.getByText(label).previousSibling;
    expect(tile('Дата регистрации')).toHaveTextContent('5 марта 2026 г.');
    expect(tile('Сообщений отправлено')?.textContent).toBe('12\u00a0345');
    expect(tile('Друзей')).toHaveTextContent('2');
    expect(screen.getByText('1 из 2 получено')).toBeInTheDocument();
    const cards = screen.getAllByRole('article');
    expect(cards[0]).not.toHaveClass('hub-achievement--locked');
    expect(cards[0]).toHaveTextContent(`Получено ${new Date('2026-03-05T10:00:00.000Z').toLocaleDateString('ru-RU')}`);
    expect(cards[1]).toHaveClass('hub-achievement hub-achievement--locked');
    expect(cards[1]).toHaveTextContent('Ещё не получено');
  });

  it('an empty list shows no achievements: 0 из 0', async () => {
    api.getAccountProfile.mockResolvedValue({ ...profileOf(ME), achievements: [] });
    await show();
    expect(screen.getByText('0 из 0 получено')).toBeInTheDocument();
    expect(screen.queryAllByRole('article')).toHaveLength(0);
  });

  it.each([
    ['no list at all', undefined],
    ['a list that is none', 'soon'],
  ])('a profile with %s of achievements is refused by the client: its failure shows, and no achievements', async (_name, achievements) => {
    api.getAccountProfile.mockResolvedValue({ ...profileOf(ME), achievements });
    await show();
    expect(screen.getByRole('alert')).toHaveTextContent(UNEXPECTED_ANSWER_MESSAGE);
    expect(screen.queryAllByRole('article')).toHaveLength(0);
  });

  it('the hero: pills read " В сети" whatever the status, the login, the biography or its invitation', async () => {
    await show({ ...ME, status: 'dnd' });
    const hero = screen.getByRole('region', { name: 'Имя' });
    const pills = hero.querySelectorAll('.hub-pill');
    expect(pills[0].textContent).toBe(' В сети');
    expect(pills[1].textContent).toBe('@alice');
    expect(within(hero).getByText('Логин для входа: @alice')).toBeInTheDocument();
    expect(within(hero).getByText('Добавьте описание в «Изменить профиль»')).toBeInTheDocument();
  });

  it('the banner layer follows the shown banner', async () => {
    api.getAccountProfile.mockResolvedValue(profileOf({ ...ME, banner_url: 'preset:ocean' }));
    await show();
    expect((document.querySelector('.hub-hero-bg') as HTMLElement).style.background).toContain('rgb(3, 105, 161)');
  });

  it.each([
    ['a picture', 'https://img.example/b.png', true],
    ['a preset', 'preset:ocean', false],
    ['no banner', null, false],
  ])('the badges show the banner blurred only over %s', async (_name, banner, blurred) => {
    api.getAccountProfile.mockResolvedValue(profileOf({ ...ME, banner_url: banner }));
    await show();
    expect(document.querySelector('.hub-hero')!.classList.contains('hub-hero--picture')).toBe(blurred);
    const copies = [...document.querySelectorAll<HTMLElement>('.hub-pill .hub-pill-backdrop')];
    expect(copies.map((copy) => copy.style.backgroundImage)).toEqual(blurred ? ['url("https://img.example/b.png")', 'url("https://img.example/b.png")'] : []);
  });
});

describe('the name', () => {
  it('saving the stored name sends nothing and shows nothing', async () => {
    await show();
    fireEvent.change(nameField(), { target: { value: '  Алиса ' } });
    await click('Сохранить имя');
    expect(patches()).toEqual([]);
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('a new name is sent, the reply goes to the root and into the field; Enter saves too', async () => {
    await show();
    fireEvent.change(nameField(), { target: { value: ' Алиса М. ' } });
    fireEvent.keyDown(nameField(), { key: 'Enter' });
    await flush();
    expect(patches()).toEqual([{ display_name: 'Алиса М.' }]);
    expect(updates.at(-1)?.display_name).toBe('Алиса М.');
    expect(nameField().value).toBe('Алиса М.');
  });

  it('an empty field sends null; the field then shows the name made from the login', async () => {
    await show();
    fireEvent.change(nameField(), { target: { value: '   ' } });
    await click('Сохранить имя');
    expect(patches()).toEqual([{ display_name: null }]);
    expect(nameField().value).toBe('Alice');
    expect(nameField().placeholder).toBe('Alice');
  });

  it('without a stored name the field shows the login’s name; saving it untouched sends it', async () => {
    api.getAccountProfile.mockResolvedValue(profileOf({ ...ME, display_name: null }));
    await show({ ...ME, display_name: null });
    expect(nameField().value).toBe('Alice');
    await click('Сохранить имя');
    expect(patches()).toEqual([{ display_name: 'Alice' }]);
  });

  it.each([
    ['the server’s message', new Error('display_name must be at most 64 characters'), 'display_name must be at most 64 characters'],
    ['the fixed text', 'no message', 'Не удалось сохранить имя'],
  ])('a failed save shows %s and keeps the draft', async (_name, failure, text) => {
    api.updateAccountProfile.mockRejectedValue(failure);
    await show();
    fireEvent.change(nameField(), { target: { value: 'Новое' } });
    await click('Сохранить имя');
    expect(screen.getByRole('alert')).toHaveTextContent(text);
    expect(nameField().value).toBe('Новое');
    expect(nameField()).toBeEnabled();
  });

  it('busy while saving: field, picker and both buttons disabled, the picker reads "Загрузка…"', async () => {
    let finish: (u: User) => void = () => undefined;
    api.updateAccountProfile.mockImplementation(() => new Promise((resolve) => (finish = resolve)));
    await show();
    fireEvent.change(nameField(), { target: { value: 'Новое' } });
    await click('Сохранить имя');
    expect(nameField()).toBeDisabled();
    expect(avatarInput()).toBeDisabled();
    expect(screen.getByText('Загрузка…')).toHaveClass('hub-hero-avatar-btn');
    expect(screen.getByRole('button', { name: 'Изменить профиль' })).toBeDisabled();
    await act(async () => finish({ ...ME, display_name: 'Новое' }));
    expect(nameField()).toBeEnabled();
  });
});

describe('the avatar', () => {
  it('a picked picture opens the round crop; confirming uploads the crop at once', async () => {
    await show();
    await pick(avatarInput(), png());
    expect(avatarInput().value).toBe('');
    const crop = screen.getByRole('dialog', { name: 'Обрезка аватара' });
    expect(crop).not.toHaveClass('hub-modal--wide');
    fireEvent.click(within(crop).getByText('place frame'));
    await click('Применить');
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(patches()).toEqual([{ avatar_url: 'data:image/jpeg;base64,AVATAR' }]);
    expect(updates.at(-1)?.avatar_url).toBe('data:image/jpeg;base64,AVATAR');
    expect(document.querySelector('img.hub-hero-avatar')).toHaveAttribute('src', 'data:image/jpeg;base64,AVATAR');
  });

  it('the same file picked twice opens the crop both times', async () => {
    await show();
    const file = png();
    await pick(avatarInput(), file);
    await click('Отмена');
    expect(screen.queryByRole('dialog')).toBeNull();
    await pick(avatarInput(), file);
    expect(screen.getByRole('dialog', { name: 'Обрезка аватара' })).toBeInTheDocument();
  });

  it.each([
    ['a file that is no picture', new File(['hello'], 'a.txt', { type: 'text/plain' }), 'Выберите изображение'],
  ])('%s shows its reason in the hero and no crop', async (_name, file, text) => {
    await show();
    await pick(avatarInput(), file);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(screen.getByRole('alert')).toHaveTextContent(text);
  });

  it.each([
    ['its message', new Error('avatar_url must be at most 600000 characters'), 'avatar_url must be at most 600000 characters'],
    ['the fixed text', null, 'Не удалось загрузить фото'],
  ])('a failed upload shows %s in the hero, not in the closed crop dialog', async (_name, failure, text) => {
    api.updateAccountProfile.mockRejectedValue(failure);
    await show();
    await pick(avatarInput(), png());
    fireEvent.click(screen.getByText('place frame'));
    await click('Применить');
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(screen.getByRole('alert')).toHaveTextContent(text);
    expect(document.querySelector('img.hub-hero-avatar')).toBeNull();
  });
});

describe('the profile dialog', () => {
  async function openDialog(start: User = ME) {
    await show(start);
    await click('Изменить профиль');
    return dialog();
  }
  const bio = () => screen.getByLabelText('О себе') as HTMLTextAreaElement;
  const link = () => screen.getByLabelText('Или ссылка на изображение') as HTMLInputElement;
  const preset = (label: string) => within(screen.getByRole('listbox', { name: 'Готовые фоны' })).getByRole('option', { name: label });

  it('blurs the page behind it while it shows', async () => {
    const blurred = () => document.documentElement.classList.contains('page-behind-hub-modal');
    await show();
    expect(blurred()).toBe(false);
    await click('Изменить профиль');
    expect(blurred()).toBe(true);
    await click('Отмена');
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(blurred()).toBe(false);
  });

  it('opens with the drafts: biography, counter, the active preset', async () => {
    api.getAccountProfile.mockResolvedValue(profileOf({ ...ME, bio: 'Привет', banner_url: 'preset:forest' }));
    await openDialog();
    expect(bio().value).toBe('Привет');
    expect(screen.getByText('6/190')).toBeInTheDocument();
    expect(preset('Лес')).toHaveClass('hub-banner-preset--active');
    expect(preset('По умолчанию')).not.toHaveClass('hub-banner-preset--active');
    expect(link().value).toBe('');
  });

  it.each([
    ['an https banner fills the link', 'https://img.example/b.png', 'https://img.example/b.png', null],
    ['a picture banner leaves it empty, no preset active', 'data:image/jpeg;base64,AA', '', null],
    ['no banner marks "По умолчанию"', null, '', 'По умолчанию'],
  ])('%s', async (_name, banner, linkText, active) => {
    api.getAccountProfile.mockResolvedValue(profileOf({ ...ME, banner_url: banner }));
    await openDialog();
    expect(link().value).toBe(linkText);
    const activeOnes = document.querySelectorAll('.hub-banner-preset--active');
    expect([...activeOnes].map((b) => b.textContent)).toEqual(active ? [active] : []);
  });

  it('saving without a change closes it without a request', async () => {
    await openDialog();
    await click('Сохранить');
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(patches()).toEqual([]);
  });

  it('a link that is no web address: the error in the dialog and the hero, nothing sent', async () => {
    await openDialog();
    fireEvent.change(link(), { target: { value: 'ftp://files/b.png' } });
    await click('Сохранить');
    expect(patches()).toEqual([]);
    const errors = screen.getAllByRole('alert');
    expect(errors.map((e) => e.textContent)).toEqual([
      'Ссылка должна начинаться с http:// или https://',
      'Ссылка должна начинаться с http:// или https://',
    ]);
    expect(dialog()).toBeInTheDocument();
  });

  it('a preset after a typed link empties the link and is saved', async () => {
    await openDialog();
    fireEvent.change(link(), { target: { value: 'https://a/b.png' } });
    fireEvent.click(preset('Закат'));
    expect(link().value).toBe('');
    await click('Сохранить');
    expect(patches()).toEqual([{ bio: null, banner_url: 'preset:sunset' }]);
  });

  it('a link typed after a preset is saved, trimmed; the record takes the reply and the dialog closes', async () => {
    await openDialog();
    fireEvent.click(preset('Океан'));
    fireEvent.change(link(), { target: { value: '  https://img.example/new.png ' } });
    fireEvent.change(bio(), { target: { value: 'x'.repeat(250) } });
    await click('Сохранить');
    expect(patches()).toEqual([{ bio: 'x'.repeat(190), banner_url: 'https://img.example/new.png' }]);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(screen.getByText('x'.repeat(190))).toHaveClass('hub-hero-sub');
    expect((document.querySelector('.hub-hero-bg') as HTMLElement).style.backgroundImage).toBe('url("https://img.example/new.png")');
    expect(updates.at(-1)?.banner_url).toBe('https://img.example/new.png');
  });

  it('a failed save keeps the dialog open with its drafts', async () => {
    api.updateAccountProfile.mockRejectedValue(new Error('bio must be at most 190 characters'));
    await openDialog();
    fireEvent.change(bio(), { target: { value: 'новое' } });
    await click('Сохранить');
    expect(dialog()).toBeInTheDocument();
    expect(bio().value).toBe('новое');
    expect(within(dialog()).getByRole('alert')).toHaveTextContent('bio must be at most 190 characters');
  });

  it('a picked banner is cropped wide and becomes the draft; nothing is sent before saving', async () => {
    await openDialog();
    fireEvent.change(link(), { target: { value: 'https://a/b.png' } });
    await pick(dialog().querySelector('input[type=file]') as HTMLInputElement, png('banner.png'));
    const crop = screen.getByRole('dialog', { name: 'Обрезка баннера' });
    expect(crop).toHaveClass('hub-modal--wide');
    fireEvent.click(within(crop).getByText('place frame'));
    await click('Применить');
    expect(screen.queryByRole('dialog', { name: 'Обрезка баннера' })).toBeNull();
    expect(link().value).toBe('');
    expect(document.querySelectorAll('.hub-banner-preset--active')).toHaveLength(0);
    expect(patches()).toEqual([]);
    await click('Сохранить');
    expect(patches()).toEqual([{ bio: null, banner_url: 'data:image/jpeg;base64,BANNER' }]);
  });

  it('a banner file that is no picture shows its reason in the dialog and the hero', async () => {
    await openDialog();
    await pick(dialog().querySelector('input[type=file]') as HTMLInputElement, new File(['x'], 'x.txt', { type: 'text/plain' }));
    expect(screen.getAllByRole('alert').map((e) => e.textContent)).toEqual(['Выберите изображение', 'Выберите изображение']);
    expect(screen.queryByRole('dialog', { name: 'Обрезка баннера' })).toBeNull();
  });

  it('closed by its overlay while saving, the save still completes and the dialog stays closed', async () => {
    let finish: (u: User) => void = () => undefined;
    api.updateAccountProfile.mockImplementation(() => new Promise((resolve) => (finish = resolve)));
    await openDialog();
    fireEvent.change(bio(), { target: { value: 'о себе' } });
    await click('Сохранить');
    expect(screen.getByRole('button', { name: 'Сохранение…' })).toBeDisabled();
    expect(bio()).toBeDisabled();
    fireEvent.click(document.querySelector('.hub-modal-overlay')!);
    expect(screen.queryByRole('dialog')).toBeNull();
    await act(async () => finish({ ...ME, bio: 'о себе' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(screen.getByText('о себе')).toHaveClass('hub-hero-sub');
  });
});
