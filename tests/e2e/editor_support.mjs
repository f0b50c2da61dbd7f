// Steps the editor, keys and network tests share: reaching views and settings pages, typing
// into the editor's fields, answering dialogs and reading what the application stored.
import { execFile } from "node:child_process";
import { createServer } from "node:net";
import { promisify } from "node:util";

import { Key } from "selenium-webdriver";

import { clickFound, element, gone, invoke, waitForTerminalText, withFound } from "./support.mjs";

export { clickFound, element, gone } from "./support.mjs";

export const run = promisify(execFile);

export const bodyHas = (driver, text, timeout) => driver.wait(() => driver.executeScript("return document.body.innerText.includes(arguments[0])", text), timeout);

export async function freePort() {
  const server = createServer();
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

export async function openView(driver, id) {
  await clickFound(driver, "document.querySelector('.tool-menu-button')");
  await clickFound(driver, `document.querySelector('.popup-menu [data-view-entry="${id}"]')`);
}

export async function openSettingsPage(driver, page) {
  await openView(driver, "settings");
  await clickFound(driver, `document.querySelector('.settings-view [data-settings-page="${page}"]')`);
}

// Types the value as keys after WebDriver's clear(), then checks what the field holds. clear()
// acts behind React's back, so a re-render in between can bring the old text back; the value
// is then set through the page's own input handling instead.
const setField = `const [field, text] = arguments;
  Object.getOwnPropertyDescriptor(Object.getPrototypeOf(field), "value").set.call(field, text);
  field.dispatchEvent(new Event("input", { bubbles: true }));`;

export async function typeInto(driver, selector, value) {
  const text = String(value);
  const found = `document.querySelector(${JSON.stringify(selector)})`;
  for (let attempt = 1; ; attempt += 1) {
    await withFound(driver, found, async (input) => {
      if (attempt === 1) {
        await input.clear();
        await input.sendKeys(text);
      } else {
        await driver.executeScript(setField, input, text);
      }
    }, 10_000);
    const typed = await driver.executeScript(`return ${found}?.value`);
    if (typed === text) return;
    if (attempt === 3) throw new Error(`${selector} holds ${JSON.stringify(typed)} after typing ${JSON.stringify(text)}`);
  }
}

export async function choose(driver, selector, value) {
  await clickFound(driver, `document.querySelector(${JSON.stringify(`${selector} option[value="${value}"]`)})`);
}

export const click = (driver, selector) => clickFound(driver, `document.querySelector(${JSON.stringify(selector)})`);

// The dialog button with this text, once it is on screen.
export async function answerModal(driver, label) {
  await clickFound(driver, `[...document.querySelectorAll('.modal .modal-buttons button')].find((b) => b.textContent === ${JSON.stringify(label)})`);
}

// Fills the editor's new-host form and saves it; resolves to the new card.
export async function createHost(driver, { name, port, username, authType }, beforeSave = async () => {}) {
  await openView(driver, "connections");
  await click(driver, '.connection-center [data-action="new-host"]');
  await element(driver, "document.querySelector('.session-editor')");
  await typeInto(driver, '.session-editor input[name="name"]', name);
  await typeInto(driver, '.session-editor input[name="host"]', "127.0.0.1");
  await typeInto(driver, '.session-editor input[name="port"]', port);
  await typeInto(driver, '.session-editor input[name="username"]', username);
  await choose(driver, '.session-editor select[name="authType"]', authType);
  await beforeSave();
  await click(driver, '.session-editor [data-action="save"]');
  await gone(driver, "document.querySelector('.session-editor')");
  return element(driver, `[...document.querySelectorAll('.connection-center .host-card')].find((c) => c.querySelector('.host-name')?.textContent === ${JSON.stringify(name)})`);
}

export async function storedDocument(driver) {
  return JSON.parse((await invoke(driver, "store_read")).ok);
}

export const storedHost = async (driver, hostId) => (await storedDocument(driver)).hosts.hosts.find((h) => h.id === hostId);

const SHOWN_PANE = "document.querySelector('.tab-panel:not([hidden]) [data-leaf-pane-id]')?.dataset.leafPaneId";

async function paneOnline(driver, id) {
  await driver.wait(async () => (await driver.executeScript("return window.__ombrelTest.pane(arguments[0])", id))?.status === "online", 30_000);
  return id;
}

// The pane of the tab on screen, once its shell is online.
export async function shownPane(driver) {
  return paneOnline(driver, await element(driver, SHOWN_PANE));
}

// Runs `open` (a quick connection, a double click) and resolves to the new pane it brought on
// screen, once online: the tab shown before may still be on screen for a moment. With a host
// id, the pane must be that host's.
export async function openedPane(driver, open, hostId) {
  const before = await driver.executeScript("return [...document.querySelectorAll('[data-leaf-pane-id]')].map((e) => e.dataset.leafPaneId)");
  await open();
  const id = await element(driver, `(() => { const id = ${SHOWN_PANE}; return id && !${JSON.stringify(before)}.includes(id) ? id : null; })()`, 30_000);
  if (hostId !== undefined) {
    const opened = await driver.executeScript("return window.__ombrelTest.pane(arguments[0])", id);
    if (opened?.hostId !== hostId) throw new Error(`the new pane is not host ${hostId}'s: ${JSON.stringify(opened)}`);
  }
  return paneOnline(driver, id);
}

const cardOf = (hostId) => `document.querySelector('.connection-center .host-card[data-host-id="${hostId}"]')`;

// Opens the host from its card in the connection center with the keyboard (Enter on the
// focused card), then the rest of `openedPane`; `between` runs after the key, before the pane
// is looked for (a host key prompt to answer). A double click is left to the center's own
// test: on a loaded machine its two clicks can arrive too far apart to count as one.
export async function openHost(driver, hostId, between = async () => {}) {
  return openedPane(driver, async () => {
    await driver.executeScript("arguments[0].focus()", await element(driver, cardOf(hostId)));
    await driver.actions().sendKeys(Key.ENTER).perform();
    await between();
  }, hostId);
}

export async function say(driver, pane, command, expected) {
  const input = await element(driver, `document.querySelector('.terminal-view[data-pane-id="${pane}"] .xterm-helper-textarea')`);
  await input.sendKeys(command, Key.ENTER);
  await waitForTerminalText(driver, (text) => text.includes(expected), 20_000, pane);
}
