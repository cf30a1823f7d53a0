// The home hub's side bar, as a person uses it.
import { scaled } from './scale.mjs';

/** Opens a hub page by its entry's label (the friends entry also carries the unread badge, no part of the label). */
export async function openHubPage(page, label) {
  const button = await page.waitForFunction(
    (name) => [...document.querySelectorAll('.hub-nav-btn')].find((b) => b.querySelector('span:not(.hub-nav-icon):not(.hub-nav-badge)')?.textContent === name),
    { timeout: scaled(10000), polling: 100 },
    label,
  );
  await button.asElement().click();
}
