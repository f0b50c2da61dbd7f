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

export async function typeInto(driver, selector, value) {
  await withFound(driver, `document.querySelector(${JSON.stringify(selector)})`, async (input) => {
    await input.clear();
    await input.sendKeys(String(value));
  }, 10_000);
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

// The pane of the tab on screen, once its shell is online.
export async function shownPane(driver) {
  const id = await element(driver, "document.querySelector('.tab-panel:not([hidden]) [data-leaf-pane-id]')?.dataset.leafPaneId");
  await driver.wait(async () => (await driver.executeScript("return window.__ombrelTest.pane(arguments[0])", id))?.status === "online", 30_000);
  return id;
}

export async function say(driver, pane, command, expected) {
  const input = await element(driver, `document.querySelector('.terminal-view[data-pane-id="${pane}"] .xterm-helper-textarea')`);
  await input.sendKeys(command, Key.ENTER);
  await waitForTerminalText(driver, (text) => text.includes(expected), 20_000, pane);
}
