// Small helpers for driving the page of an app from lib/app.mjs: the store's
// actions, elements by CSS selector, and waiting on files the app writes.
import { By } from 'selenium-webdriver';
import { sleep } from './app.mjs';

/** Runs `body` in the page of `app` with the store as `s`; answers its value or throws the rejection text. */
export async function store(app, body, ...args) {
  const r = await app.inPage('const s = window.__QUORVEL_STORE__;' + body, ...args);
  if (r.err) throw new Error(r.err.text ?? r.err.other);
  return r.ok;
}

/** The text content of the element of `selector`, trimmed (also while scrolled out of view), or null. */
export const textOf = (app, selector) =>
  app.driver.executeScript('return document.querySelector(arguments[0])?.textContent.trim() ?? null', selector);

/** textOf with every run of white space in it made one space. */
export const wordsOf = (app, selector) =>
  app.driver.executeScript('return document.querySelector(arguments[0])?.textContent.replace(/\\s+/g, " ").trim() ?? null', selector);

/** The photo `photoId` as the file of album `albumId` holds it now. */
export const storedPhoto = (app, albumId, photoId) => app.album(albumId).photos.find((p) => p.id === photoId);

/**
 * Helpers bound to `app`:
 *   store(body, ...args)  runs `body` in the page with the store as `s`;
 *                         answers its value or throws the rejection text
 *   css(selector)         the element
 *   text(selector)        its text content, trimmed (also while scrolled out of view), or null
 *   click(selector)       clicks it and lets the page paint
 */
export function pageHelpers(app) {
  const css = (selector) => app.driver.findElement(By.css(selector));
  return {
    store: (body, ...args) => store(app, body, ...args),
    css,
    text: (selector) => textOf(app, selector),
    async click(selector) {
      await css(selector).click();
      await app.settle(100);
    },
  };
}

/** Clicks the element of `selector` from the page's script as soon as there is one. */
export const clickWhenThere = (app, selector) =>
  app.waitFor(`const el = document.querySelector(args[0]); if (!el) return false; el.click(); return true;`, {
    args: [selector],
    what: `a click on ${selector}`,
  });

/** Polls a check of this process (a file the app writes) until it answers something truthy. */
export async function until(check, what, ms = 10000) {
  const end = Date.now() + ms;
  for (;;) {
    const value = check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}
