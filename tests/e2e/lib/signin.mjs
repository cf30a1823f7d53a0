// The sign-in screen as a user finds it: by role and accessible name, with the
// screen's own texts.
import { scaled } from './scale.mjs';

export const TEXTS = {
  tabs: 'Вход или регистрация',
  signInTab: 'Вход',
  registerTab: 'Регистрация',
  signInLine: 'Войдите, чтобы продолжить',
  registerLine: 'Создайте аккаунт',
  login: 'Логин',
  password: 'Пароль',
  confirm: 'Подтверждение пароля',
  remember: 'Запомнить меня',
  signIn: 'Войти',
  register: 'Зарегистрироваться',
};

const aria = (role, name) => `::-p-aria([name="${name}"][role="${role}"])`;

export class SignInScreen {
  constructor(app) {
    this.app = app;
    this.page = app.page;
  }

  find(role, name, timeout = scaled(10000)) {
    return this.page.waitForSelector(aria(role, name), { timeout });
  }

  async isShown(timeout = scaled(10000)) {
    await this.find('tablist', TEXTS.tabs, timeout);
    return true;
  }

  // Which tab is selected, and what the screen shows, as texts and flags.
  async state() {
    return this.page.evaluate((T) => {
      const text = document.body.innerText;
      const tabs = [...document.querySelectorAll('[role="tab"]')].map((b) => ({
        name: b.textContent.trim(), selected: b.getAttribute('aria-selected') === 'true',
      }));
      const labels = [...document.querySelectorAll('label')].map((l) => l.textContent.trim());
      const box = [...document.querySelectorAll('input[type="checkbox"]')]
        .find((i) => i.closest('label')?.textContent.trim() === T.remember || i.labels?.[0]?.textContent.trim() === T.remember);
      const button = document.querySelector('button[type="submit"]');
      const alert = document.querySelector('[role="alert"]');
      return {
        tabs,
        labels,
        signInLine: text.includes(T.signInLine),
        registerLine: text.includes(T.registerLine),
        remember: box ? box.checked : null,
        button: button ? { text: button.textContent.trim(), disabled: button.disabled } : null,
        error: alert ? alert.textContent.trim() : null,
      };
    }, TEXTS);
  }

  async fill(label, value) {
    const field = await this.find('textbox', label);
    await field.click({ count: 3 });
    await this.page.keyboard.press('Backspace');
    if (value) await field.type(value);
  }

  async tab(name) {
    await (await this.find('tab', name)).click();
  }

  async setRemember(on) {
    const box = await this.find('checkbox', TEXTS.remember);
    const checked = await box.evaluate((b) => b.checked);
    if (checked !== on) await box.click();
  }

  // An error box still showing from an earlier attempt is marked, so that
  // errorText() waits for the box of this attempt.
  async submit(name) {
    await this.page.evaluate(() => document.querySelector('[role="alert"]')?.setAttribute('data-e2e-earlier', ''));
    await (await this.find('button', name)).click();
  }

  async register(login, password, confirm = password) {
    await this.tab(TEXTS.registerTab);
    await this.fill(TEXTS.login, login);
    await this.fill(TEXTS.password, password);
    await this.fill(TEXTS.confirm, confirm);
    await this.submit(TEXTS.register);
  }

  async signIn(login, password, { remember } = {}) {
    await this.tab(TEXTS.signInTab);
    await this.fill(TEXTS.login, login);
    await this.fill(TEXTS.password, password);
    if (remember !== undefined) await this.setRemember(remember);
    await this.submit(TEXTS.signIn);
  }

  // The text of the error box once it shows, and the button usable again.
  async errorText(timeout = scaled(15000)) {
    const handle = await this.page.waitForFunction(() => {
      const alert = document.querySelector('[role="alert"]:not([data-e2e-earlier])');
      const button = document.querySelector('button[type="submit"]');
      return alert && button && !button.disabled ? alert.textContent.trim() : null;
    }, { timeout, polling: 100 });
    return handle.jsonValue();
  }
}

// Signs out with the title bar's log-out button, as a user does, and waits
// for the sign-in screen. With `fresh`, web storage is then emptied and the
// page loaded again, as on a first start (the remember flag gone too): the
// sign-out removed the session's copy in its file, so none comes back.
export async function signOut(app, { fresh = false } = {}) {
  await (await app.page.waitForSelector('::-p-aria([name="Выйти"][role="button"])', { timeout: scaled(10000) })).click();
  const screen = new SignInScreen(app);
  await screen.isShown();
  if (!fresh) return screen;
  await app.page.evaluate(() => { localStorage.clear(); sessionStorage.clear(); });
  await app.page.reload({ waitUntil: 'load' });
  const again = new SignInScreen(app);
  await again.isShown();
  return again;
}

// The shown name of a user: the display name when it is not blank, else one
// made from the login ("ivan_petrov" → "Ivan Petrov").
export function shownName(user) {
  const display = (user.display_name ?? '').trim();
  if (display) return display;
  const pieces = String(user.login ?? '').trim().split(/[\s._-]+/).filter(Boolean);
  if (!pieces.length) return 'User';
  return pieces.map((p) => p[0].toUpperCase() + p.slice(1).toLowerCase()).join(' ');
}

// Web storage of the page, as {local: {...}, session: {...}}.
export function storage(page) {
  return page.evaluate(() => {
    const dump = (s) => Object.fromEntries(Array.from({ length: s.length }, (_, i) => [s.key(i), s.getItem(s.key(i))]));
    return { local: dump(localStorage), session: dump(sessionStorage) };
  });
}

// Waits until the page shows the signed-in user's name and no sign-in screen.
export async function waitSignedIn(page, name, timeout = scaled(15000)) {
  await page.waitForFunction((n) => document.body.innerText.includes(n)
    && !document.querySelector('[role="tablist"][aria-label="Вход или регистрация"]'), { timeout, polling: 100 }, name);
}
