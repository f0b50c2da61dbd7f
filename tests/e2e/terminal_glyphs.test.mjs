// What a terminal draws in the real window: rows a pane drew before other pages opened,
// with their own glyphs, are drawn again with the right glyphs when the pane is shown again.
// The WebGL renderer puts no text into the page, so the check compares pixels: the rows as the
// pane draws them against the same rows drawn by a pane opened afterwards.
import assert from "node:assert/strict";
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { element, openedPane, say } from "./editor_support.mjs";
import { clickFound, quit, startApp, terminalText } from "./support.mjs";

const screenOf = (paneId) => `document.querySelector('.terminal-view[data-pane-id="${paneId}"] .xterm-screen')`;

// A new page with a local bash, once its shell has reported its first prompt.
async function openBashPane(driver) {
  const paneId = await openedPane(driver, () => driver.executeScript("document.querySelector('.tab-new').click()"));
  await driver.wait(() => driver.executeScript("return window.__ombrelTest.integrated(arguments[0])", paneId), 15_000);
  return paneId;
}

async function showPane(driver, paneId) {
  const tab = await element(driver, `${screenOf(paneId)}?.closest('.tab-panel')?.dataset.panelTabId`);
  await clickFound(driver, `document.querySelector('[role=tab][data-tab-id="${tab}"]')`);
  await element(driver, `${screenOf(paneId)}?.closest('.tab-panel:not([hidden])')`);
}

// The first `rows` rows of the pane as the window shows them, as a PNG data URL cut from a
// screenshot of the whole view (element screenshots come out black).
async function drawnRows(driver, paneId, rows) {
  await driver.executeAsyncScript("const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done()));");
  const png = await driver.takeScreenshot();
  return driver.executeAsyncScript(
    `const [png, paneId, rows, done] = arguments;
     const r = ${screenOf(paneId)}.getBoundingClientRect();
     const { rows: all } = window.__ombrelTest.size(paneId);
     const image = new Image();
     image.onload = () => {
       const scale = image.naturalWidth / document.documentElement.clientWidth;
       const width = Math.round(r.width * scale);
       const height = Math.round((r.height * rows * scale) / all);
       const canvas = document.createElement("canvas");
       canvas.width = width;
       canvas.height = height;
       canvas.getContext("2d").drawImage(image, Math.round(r.left * scale), Math.round(r.top * scale), width, height, 0, 0, width, height);
       done(canvas.toDataURL("image/png"));
     };
     image.onerror = () => done(null);
     image.src = "data:image/png;base64," + png;`,
    png,
    paneId,
    rows,
  );
}

describe("terminal glyphs", () => {
  let driver;
  let folder;
  before(async () => {
    folder = await mkdtemp(path.join(tmpdir(), "ombrel-e2e-glyphs-"));
    driver = await startApp();
    await driver.wait(() => driver.executeScript("return !document.getElementById('splash')"), 15_000);
    await driver.executeScript("window.__ombrelTest.useLocalShell('/bin/bash')");
  });
  after(async () => {
    await quit(driver);
    await rm(folder, { recursive: true, force: true });
  });

  test("rows drawn before other pages and a preview opened are drawn with their own glyphs when shown again", async () => {
    // Coloured glyphs are not drawn ahead of need, so each page draws them in its own order.
    const command = "printf '\\033[35m%s\\033[0m\\n' 'glyph check: Ωmega 0123 xyz'";
    const earlier = await openBashPane(driver);
    await say(driver, earlier, command, "\nglyph check: Ωmega 0123 xyz");

    const other = await openBashPane(driver);
    await say(driver, other, "printf '\\033[35m%s\\033[0m\\n' 'Quartz 9876 ΣΤΥ kjh'", "\nQuartz 9876 ΣΤΥ kjh");
    const file = path.join(folder, "notes.py");
    await writeFile(file, "def main():\n    return 42\n");
    await driver.executeScript("window.__ombrelTest.openFilePreview({ source: 'local', path: arguments[0] })", file);
    await element(driver, "document.querySelector('[data-preview-provider=\"builtin.text\"] code.hljs .hljs-keyword')", 30_000);
    await showPane(driver, earlier);

    // A pane opened now draws the same rows with what the window holds now.
    const fresh = await openBashPane(driver);
    await say(driver, fresh, command, "\nglyph check: Ωmega 0123 xyz");
    const textOf = async (paneId) => (await terminalText(driver, paneId)).split("\n");
    const lines = await textOf(fresh);
    const rows = lines.findIndex((l) => l.startsWith("glyph check:")) + 1;
    assert.deepEqual((await textOf(earlier)).slice(0, rows), lines.slice(0, rows));

    let seen = null;
    await driver
      .wait(async () => {
        await showPane(driver, fresh);
        const wanted = await drawnRows(driver, fresh, rows);
        await showPane(driver, earlier);
        seen = { wanted, drawn: await drawnRows(driver, earlier, rows) };
        return seen.wanted !== null && seen.wanted === seen.drawn;
      }, 20_000)
      .catch(async (e) => {
        for (const [name, url] of Object.entries(seen ?? {})) {
          if (url) await writeFile(path.join(process.env.OMBREL_E2E_ARTIFACTS, `terminal-glyphs-${name}.png`), Buffer.from(url.split(",")[1], "base64"));
        }
        throw new Error("the earlier pane's rows are not drawn as a new pane draws the same text (see terminal-glyphs-*.png)", { cause: e });
      });
  });
});
