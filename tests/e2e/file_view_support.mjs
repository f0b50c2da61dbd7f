// Steps the file view's end-to-end tests share: typing a folder into a pane, double-clicking
// a row, waiting for a file's bytes on disk, and the host's file session.
import { createHash } from "node:crypto";
import { readFile } from "node:fs/promises";
import { setTimeout as sleep } from "node:timers/promises";

import { Key } from "selenium-webdriver";

import { click, element, typeInto } from "./editor_support.mjs";
import { clickFound, screenshot, withFound } from "./support.mjs";

export const pane = (side) => `.file-transfer-view [data-file-pane="${side}"]`;
export const row = (side, file) => `document.querySelector(${JSON.stringify(`${pane(side)} [data-path="${file}"]`)})`;
export const sha256 = (bytes) => createHash("sha256").update(bytes).digest("hex");

// Polls until the file holds exactly these bytes (a transfer writes a part file first).
export async function waitForContent(file, expected, timeoutMs = 120_000) {
  const deadline = Date.now() + timeoutMs;
  let seen = "missing";
  while (Date.now() < deadline) {
    try {
      seen = sha256(await readFile(file));
      if (seen === expected) return;
    } catch {
      seen = "missing";
    }
    await sleep(200);
  }
  throw new Error(`${file} never reached ${expected}; last ${seen}`);
}

export async function openFolder(driver, side, folder) {
  // The field shows the pane's folder again whenever the pane re-renders, so the typed text
  // is checked before Enter.
  const selector = `${pane(side)} input[name="path"]`;
  const input = `document.querySelector(${JSON.stringify(selector)})`;
  await typeInto(driver, selector, folder);
  await withFound(driver, input, (field) => field.sendKeys(Key.ENTER));
  try {
    await element(driver, `document.querySelector(${JSON.stringify(pane(side))})?.dataset.folder === ${JSON.stringify(folder)}`, 30_000);
  } catch (error) {
    const seen = await driver.executeScript(`return { field: ${input}?.value, folder: document.querySelector(${JSON.stringify(pane(side))})?.dataset.folder, notices: [...document.querySelectorAll('.toast')].map((t) => t.innerText) }`);
    await screenshot(driver, `open-folder-${side}-failed.png`);
    throw new Error(`the ${side} pane never showed ${folder}: ${JSON.stringify(seen)}`, { cause: error });
  }
}

export const doubleClick = (driver, script) => withFound(driver, script, (found) => driver.actions().doubleClick(found).perform());

// Chooses the host (other saved hosts may be left by earlier files of the run), then connects
// its file session when the core has none, until the remote pane lists.
export async function waitForRemote(driver, hostId) {
  const selector = '.file-transfer-view select[name="host"]';
  await driver.wait(async () => {
    const shown = await driver.executeScript(`return document.querySelector(${JSON.stringify(selector)})?.value ?? null`);
    if (shown === hostId) return true;
    await clickFound(driver, `document.querySelector(${JSON.stringify(`${selector} option[value="${hostId}"]`)})`).catch(() => {});
    return false;
  }, 30_000, `choosing the host ${hostId}`);
  await driver.wait(async () => {
    const state = await driver.executeScript(
      `return { connect: !!document.querySelector('.file-transfer-view [data-action="connect"]'), folder: document.querySelector(${JSON.stringify(pane("remote"))})?.dataset.folder ?? "" }`,
    );
    if (state.folder) return true;
    if (state.connect) await click(driver, '.file-transfer-view [data-action="connect"]').catch(() => {});
    return false;
  }, 90_000, "waiting for the remote pane to list a folder");
}

