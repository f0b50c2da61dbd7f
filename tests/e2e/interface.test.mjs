// The interface in the real window: start-up with its splash, one local terminal tab driven
// through the keyboard, a large output flood, and settings that outlive a restart, even one
// changed just before the menu's Quit.
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { Key } from "selenium-webdriver";

import { appProcesses, invoke, quit, screenshot, startApp, terminalText, waitForTerminalText } from "./support.mjs";

const activePane = (driver) =>
  driver.executeScript("return document.querySelector('.tab-panel:not([hidden]) .terminal-view')?.dataset.paneId ?? null");

// Types into the active terminal the way a user does: through xterm's input element.
async function type(driver, text) {
  const input = await driver.executeScript(
    "return document.querySelector('.tab-panel:not([hidden]) .terminal-view .xterm-helper-textarea')",
  );
  await input.sendKeys(text);
}

async function newTab(driver) {
  const before = await driver.executeScript("return document.querySelectorAll('[role=tab][data-tab-id]').length");
  await (await driver.executeScript("return document.querySelector('.tab-new')")).click();
  await driver.wait(
    () => driver.executeScript("return document.querySelectorAll('[role=tab][data-tab-id]').length === arguments[0]", before + 1),
    10_000,
  );
  return activePane(driver);
}

// A prompt has been drawn: the shell is ready for input.
const waitForPrompt = (driver, paneId) => waitForTerminalText(driver, (text) => /[$#%>] ?$/.test(text), 15_000, paneId);

describe("the interface", () => {
  let driver;
  before(async () => {
    driver = await startApp();
  });
  after(async () => {
    await quit(driver);
  });

  test("starts behind its splash and releases it once the first terminal is shown", async () => {
    assert.equal(await driver.executeScript("return !!document.getElementById('splash')"), true, "the splash is still up");
    // The icon shows once the word has settled; the splash is held at least 250 ms after it.
    await driver.wait(
      () => driver.executeScript("const i = document.querySelector('#splash .splash-icon'); return !!i && getComputedStyle(i).opacity === '1'"),
      15_000,
    );
    await screenshot(driver, "splash.png");
    await driver.wait(() => driver.executeScript("return !document.getElementById('splash')"), 15_000);
    const hooks = await driver.executeScript(`return {
      root: !!document.getElementById('root'),
      terminal: !!document.querySelector('.main-view .terminal-view[data-pane-id]'),
      tab: !!document.querySelector('[role=tab][data-tab-id]'),
      pane: document.querySelector('[data-layout-path]')?.dataset.layoutPath,
    }`);
    assert.deepEqual(hooks, { root: true, terminal: true, tab: true, pane: "" });
  });

  test("the splash takes the stored theme before any module has loaded", async () => {
    await driver.executeScript("localStorage.setItem('ombrel-theme', 'sepia')");
    await driver.navigate().refresh();
    const background = await driver.executeScript(
      "const s = document.getElementById('splash'); return s && getComputedStyle(s).backgroundColor",
    );
    assert.equal(background, "rgb(244, 236, 217)");
    await screenshot(driver, "splash-sepia.png");
    await driver.executeScript("localStorage.setItem('ombrel-theme', 'dark')");
    await driver.wait(() => driver.executeScript("return !!window.__ombrelTest && !document.getElementById('splash')"), 15_000);
  });

  test("a local shell runs what is typed and shows its output", async () => {
    const pane = await activePane(driver);
    assert.ok(pane, "a terminal pane is shown");
    await waitForPrompt(driver, pane);
    await type(driver, "echo ombrel-$((6*7))-ok" + Key.ENTER);
    await waitForTerminalText(driver, (text) => text.includes("ombrel-42-ok"), 10_000, pane);
    await screenshot(driver, "terminal.png");
  });

  test("a shell that exits shows its exit code", async () => {
    const pane = await newTab(driver);
    await waitForPrompt(driver, pane);
    await type(driver, "exit 3" + Key.ENTER);
    await waitForTerminalText(driver, (text) => text.includes("[进程已退出，退出码 3]"), 10_000, pane);
  });

  test("Ctrl+Shift+T opens a tab and Ctrl+Shift+W closes it, from inside a terminal", async () => {
    const count = () => driver.executeScript("return document.querySelectorAll('[role=tab][data-tab-id]').length");
    const before = await count();
    await type(driver, Key.chord(Key.CONTROL, Key.SHIFT, "t"));
    await driver.wait(async () => (await count()) === before + 1, 10_000);
    await type(driver, Key.chord(Key.CONTROL, Key.SHIFT, "w"));
    // A shell that has not yet reported its prompt cannot be confirmed idle: closing then asks.
    await driver.wait(async () => {
      if ((await count()) === before) return true;
      await driver.executeScript("document.querySelector('.modal button.danger')?.click()");
      return false;
    }, 10_000);
  });

  test("a 20 MB flood is drawn to its end while the window stays responsive", async () => {
    const pane = await newTab(driver);
    await waitForPrompt(driver, pane);
    // 250,000 lines of 80 bytes, then a marker the shell computes (so the echoed command
    // line cannot match it).
    await type(driver, "yes 0123456789012345678901234567890123456789012345678901234567890123456789LAST | head -n 250000; echo FLOOD-$((40+2))-END" + Key.ENTER);
    const started = Date.now();
    let slowest = 0;
    for (;;) {
      const t0 = Date.now();
      const text = (await terminalText(driver, pane)) ?? "";
      slowest = Math.max(slowest, Date.now() - t0);
      if (text.includes("FLOOD-42-END")) {
        const lines = text.split("\n");
        const end = lines.findIndex((l) => l.includes("FLOOD-42-END"));
        assert.match(lines[end - 1], /^0123456789.*LAST$/, "the last line of the flood is drawn whole");
        break;
      }
      assert.ok(Date.now() - started < 240_000, "the flood ends within four minutes");
      await new Promise((r) => setTimeout(r, 250));
    }
    // Every call into the page was answered promptly during the flood.
    assert.ok(slowest < 3_000, `the page answered within ${slowest} ms`);
    await type(driver, "echo after-$((1+1))" + Key.ENTER);
    await waitForTerminalText(driver, (text) => text.includes("after-2"), 10_000, pane);
  });

  test("a changed setting is written to config.json", async () => {
    await driver.executeScript("window.__ombrelTest.setSetting('restoreTerminalHistoryOnStartup', true)");
    await driver.executeScript("window.__ombrelTest.setSetting('fontSize', 17)");
    await driver.wait(async () => {
      const read = await invoke(driver, "store_read");
      return read.ok && JSON.parse(read.ok).settings?.fontSize === 17;
    }, 10_000);
  });

  test("a terminal's text is kept for the next start", async () => {
    const pane = await newTab(driver);
    await waitForPrompt(driver, pane);
    await type(driver, "echo history-marker-$((2*21))" + Key.ENTER);
    await waitForTerminalText(driver, (text) => text.includes("history-marker-42"), 10_000, pane);
    // The snapshot follows the output a second later; the workspace snapshot and the save
    // follow within another second.
    await driver.wait(async () => {
      const stored = JSON.parse((await invoke(driver, "store_read")).ok);
      return stored.layouts.snapshot?.tabs.some((tab) => tab.historyIds.includes(pane));
    }, 10_000);
    await new Promise((r) => setTimeout(r, 1500));
  });
});

describe("a restarted interface", () => {
  test("reads the settings back", async () => {
    const driver = await startApp();
    try {
      const stored = JSON.parse((await invoke(driver, "store_read")).ok);
      assert.equal(stored.version, 11);
      assert.equal(stored.settings.fontSize, 17);
      assert.equal(await driver.executeScript("return window.__ombrelTest.setting('fontSize')"), 17);
      // The workspace comes back with the earlier output above each new session.
      assert.equal(await driver.executeScript("return document.querySelectorAll('[role=tab][data-tab-id]').length"), stored.layouts.snapshot.tabs.length);
      await driver.wait(
        () =>
          driver.executeScript(`return window.__ombrelTest.paneIds().some((id) => {
            const text = window.__ombrelTest.terminalText(id) ?? "";
            const marker = text.indexOf("history-marker-42");
            return marker >= 0 && text.indexOf("── 以上为历史文本，下方为新会话 ──") > marker;
          })`),
        15_000,
      );
      await driver.wait(() => driver.executeScript("return !document.getElementById('splash')"), 15_000);
      await screenshot(driver, "terminal-restored.png");
    } finally {
      await quit(driver);
    }
  });

  test("a setting changed just before Quit is written before the application ends", async () => {
    const driver = await startApp();
    try {
      await driver.wait(() => driver.executeScript("return !document.getElementById('splash')"), 15_000);
      // One script: the menu's Quit comes well within the moment the page waits before saving
      // (asked for once the script has returned, so that the driver has its answer).
      await driver.executeScript(`window.__ombrelTest.setSetting('fontSize', 18);
        setTimeout(() => window.__ombrelIpc.invoke("plugin:event|emit", { event: "app-menu://activate", payload: "quit" }));`);
      await driver.wait(async () => (await appProcesses()).length === 0, 30_000, "the application did not end");
      const file = path.join(process.env.XDG_DATA_HOME, "cn.brightfen.ombrel", "config.json");
      assert.equal(JSON.parse(await readFile(file, "utf8")).settings.fontSize, 18);
    } finally {
      await quit(driver);
    }
  });
});
