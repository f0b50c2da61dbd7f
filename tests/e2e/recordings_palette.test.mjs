// Pane recording, the command palette, the recordings view with its player, and the settings
// form pages in the real window: a local pane recorded from its header, the recording found
// through the palette and played, renamed and deleted; a recording imported and one exported
// through GTK's dialogs, seeking to the middle; quick connect from the palette to a
// private sshd; Ctrl+Shift+0, a conflicting binding and the language switch in the settings.
import assert from "node:assert/strict";
import { mkdir, readFile, writeFile } from "node:fs/promises";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { Key } from "selenium-webdriver";

import { answerModal, bodyHas, click, clickFound, element, gone, openView, openedPane, say, shownPane, typeInto } from "./editor_support.mjs";
import { answerDialog, typePath, typeSavePath } from "./native_dialog.mjs";
import { startSshdHost } from "./sshd_host.mjs";
import { invoke, quit, screenshot, startApp, terminalText, waitForTerminalText } from "./support.mjs";

const PLAYER = "recording-player";
const chord = (driver, ...keys) => {
  const actions = driver.actions();
  for (const key of keys.slice(0, -1)) actions.keyDown(key);
  actions.sendKeys(keys.at(-1));
  for (const key of keys.slice(0, -1).reverse()) actions.keyUp(key);
  return actions.perform();
};
const toastText = (driver, pattern) =>
  driver.wait(
    () => driver.executeScript("return [...document.querySelectorAll('.toast')].map((t) => t.innerText).find((t) => new RegExp(arguments[0]).test(t)) ?? null", pattern),
    20_000,
    `waiting for a notice matching ${pattern}`,
  );
// Moves the player's seek slider as a drag would.
const seekTo = (driver, fraction) =>
  driver.executeScript(
    `const input = document.querySelector('.recording-player input[name=seek]');
     Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, String(arguments[0]));
     input.dispatchEvent(new Event('input', { bubbles: true }));`,
    fraction,
  );
const openPalette = async (driver) => {
  await chord(driver, Key.CONTROL, Key.SHIFT, "k");
  await element(driver, "document.querySelector('.command-palette input')");
};
const castRow = (driver) => element(driver, "[...document.querySelectorAll('.recordings-view [data-recording-path]')].find((r) => r.dataset.recordingPath.endsWith('.cast'))?.dataset.recordingPath", 20_000);

describe("recording, palette and settings pages", () => {
  let driver;
  let sshd;

  before(async () => {
    sshd = await startSshdHost({ hostId: "e2e-palette-anchor", name: "anchor" });
    driver = await startApp({ fullLeakStacks: true });
    await driver.wait(() => driver.executeScript("return !document.getElementById('splash')"), 15_000);
  });
  after(async () => {
    await quit(driver);
    await sshd?.close();
  });

  test("a pane recorded from its header is listed through the palette, played, seeked, renamed and deleted", async (t) => {
    t.after(() => screenshot(driver, "recordings-last.png").catch(() => {}));
    const pane = await shownPane(driver);
    const size = await driver.executeScript("return window.__ombrelTest.size(arguments[0])", pane);
    await click(driver, `[data-leaf-pane-id="${pane}"] .pane-recorder`);
    const started = await toastText(driver, "已开始录制到 .*\\.cast");
    await say(driver, pane, "echo recorded-$((6*7))", "recorded-42");
    await element(driver, "document.querySelector('.pane-recorder.active')");
    await click(driver, ".pane-recorder.active");
    const stopped = await toastText(driver, "录制已停止（\\d+ 字节）— .*\\.cast");
    const path = started.match(/已开始录制到 (\S+\.cast)/)[1];
    assert.ok(stopped.includes(path), `${stopped} names ${path}`);
    assert.ok(Number(stopped.match(/（(\d+) 字节）/)[1]) > 0);
    await screenshot(driver, "recording-stopped.png");

    await openPalette(driver);
    await typeInto(driver, ".command-palette input", "录制回放");
    await element(driver, "document.querySelector('.command-palette [role=option][aria-selected=true][data-item-id=\"view:recordings\"]')");
    await (await element(driver, "document.querySelector('.command-palette input')")).sendKeys(Key.ENTER);
    const listed = await castRow(driver);
    assert.equal(listed, path);

    await clickFound(driver, `document.querySelector('[data-recording-path="${path}"] .recording-open')`);
    const played = await waitForTerminalText(driver, (text) => text.includes("recorded-42"), 30_000, PLAYER);
    // The recording has the size the pane had, not a default.
    assert.match(played, new RegExp(`^📡 ${size.cols}×${size.rows} `));
    // Once playing has reached the end, seeking there replays from a reset to the same screen.
    await element(driver, "document.querySelector('.recording-player [data-action=play-pause]')?.textContent === '播放'", 30_000);
    const end = await terminalText(driver, PLAYER);
    await seekTo(driver, 0);
    await waitForTerminalText(driver, (text) => !text.includes("recorded-42"), 10_000, PLAYER);
    await seekTo(driver, 1);
    await driver.wait(async () => (await terminalText(driver, PLAYER)) === end, 10_000, "the screen after seeking to the end");
    await screenshot(driver, "recordings-player.png");

    await clickFound(driver, `document.querySelector('[data-recording-path="${path}"] [data-action=rename]')`);
    await typeInto(driver, ".modal .prompt-input", "bad/name.cast");
    await answerModal(driver, "确定");
    await toastText(driver, "文件名不合法");
    await clickFound(driver, `document.querySelector('[data-recording-path="${path}"] [data-action=rename]')`);
    await typeInto(driver, ".modal .prompt-input", "renamed.cast");
    await answerModal(driver, "确定");
    const renamed = path.replace(/[^/]+$/, "renamed.cast");
    await element(driver, `document.querySelector('[data-recording-path="${renamed}"]')`);
    assert.equal(await driver.executeScript("return document.querySelector('.recordings-stage').dataset.openPath"), renamed);

    await clickFound(driver, `document.querySelector('[data-recording-path="${renamed}"] [data-action=delete]')`);
    await answerModal(driver, "删除");
    await gone(driver, `document.querySelector('[data-recording-path="${renamed}"]')`);
    await toastText(driver, "已删除「renamed.cast」");
    assert.equal(await driver.executeScript("return document.querySelector('.recordings-stage').dataset.openPath"), "");
  });

  test("a recording picked in the open dialog plays and seeks to its middle; a listed one is saved elsewhere", async () => {
    const cast = ['{"version": 2, "width": 80, "height": 24}', '[1.0, "o", "alpha\\r\\n"]', '[2.0, "o", "beta\\r\\n"]', '[3.0, "o", "gamma\\r\\n"]', ""].join("\n");
    const outside = path.join(process.env.HOME, "outside", "demo.cast");
    await mkdir(path.dirname(outside), { recursive: true });
    await writeFile(outside, cast);

    await openView(driver, "recordings");
    await click(driver, '.recordings-view [data-action="import"]');
    await answerDialog("Open File", typePath(outside));
    await element(driver, `document.querySelector('.recordings-stage')?.dataset.openPath === ${JSON.stringify(outside)}`, 30_000);
    await element(driver, "document.querySelector('.recording-player [data-action=play-pause]')?.textContent === '播放'", 30_000);
    await seekTo(driver, 0.5);
    const middle = await waitForTerminalText(driver, (text) => text.includes("alpha") && !text.includes("gamma"), 10_000, PLAYER);
    assert.ok(!middle.includes("beta"), middle);

    const folder = await element(driver, "document.querySelector('.recordings-folder')?.textContent");
    const listed = path.join(folder, "export-me.cast");
    await writeFile(listed, cast);
    await click(driver, '.recordings-view [data-action="refresh"]');
    const saved = path.join(process.env.HOME, "exported", "copy.cast");
    await mkdir(path.dirname(saved), { recursive: true });
    await clickFound(driver, `document.querySelector('[data-recording-path=${JSON.stringify(listed)}] [data-action=export]')`, 15_000);
    await answerDialog("Save File", typeSavePath(saved));
    const notice = await toastText(driver, "copy\\.cast");
    assert.equal(notice.split("\n")[0], `已导出「export-me.cast」至 ${saved}`);
    assert.equal(await readFile(saved, "utf8"), cast);
  });

  test("the palette's quick-connect item comes first and connects with a password", async () => {
    const { user, password } = await sshd.request("add-user");
    const target = `${user}@127.0.0.1:${sshd.port}`;
    await openPalette(driver);
    await typeInto(driver, ".command-palette input", target);
    const first = await element(driver, "document.querySelector('.command-palette [role=option]')?.dataset.itemId");
    assert.equal(first, "quick-connect");
    const pane = await openedPane(driver, async () => {
      await (await element(driver, "document.querySelector('.command-palette input')")).sendKeys(Key.ENTER);
      await bodyHas(driver, `输入 ${target} 的密码`, 10_000);
      await (await element(driver, "document.activeElement?.type === 'password' && document.activeElement")).sendKeys(password, Key.ENTER);
      await gone(driver, "document.querySelector('.full-view')");
    });
    await say(driver, pane, "echo via-$(id -un)", `via-${user}`);
  });

  test("Ctrl+Shift+0 opens the settings on appearance; a taken binding is named; English re-renders the view", async () => {
    await chord(driver, Key.CONTROL, Key.SHIFT, "0");
    await element(driver, "document.querySelector('.settings-view [data-settings-page=appearance][aria-selected=true]')");
    await element(driver, "document.querySelector('.settings-body .appearance-page')");
    await click(driver, '.settings-view [data-settings-page="recording"]');
    await element(driver, "document.querySelector('.settings-body .recording-page')");
    assert.equal(await driver.executeScript("return document.querySelector('[data-settings-page=recording]').getAttribute('aria-selected')"), "true");

    await click(driver, '.settings-view [data-settings-page="shortcuts"]');
    const capture = await element(driver, "document.querySelector('.shortcuts-page input[name=shortcutCapture]')");
    await capture.click();
    await chord(driver, Key.CONTROL, Key.SHIFT, "k");
    await bodyHas(driver, "该组合已被「命令面板」占用", 10_000);
    assert.equal(await driver.executeScript("return document.querySelector('[data-action=add-shortcut]').disabled"), true);
    await screenshot(driver, "settings-shortcut-conflict.png");

    await click(driver, '.settings-view [data-settings-page="appearance"]');
    await clickFound(driver, "document.querySelector('.appearance-page select[name=language] option[value=\"en-US\"]')");
    await element(driver, "document.querySelector('[data-settings-page=appearance]')?.textContent === 'Appearance'");
    assert.ok(await driver.executeScript("return document.querySelector('.appearance-page').innerText.includes('Interface language')"));
    await screenshot(driver, "settings-appearance-english.png");
    await clickFound(driver, "document.querySelector('.appearance-page select[name=language] option[value=\"zh-CN\"]')");
    await element(driver, "document.querySelector('[data-settings-page=appearance]')?.textContent === '外观'");
    // The files after this one start in the stored language: it must be Chinese again on disk.
    await driver.wait(async () => JSON.parse((await invoke(driver, "store_read")).ok).settings?.language === "zh-CN", 10_000, "Chinese stored again");
  });
});
