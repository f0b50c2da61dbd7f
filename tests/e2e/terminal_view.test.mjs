// The terminal view with a real bash started through the application's shell integration:
// a failure notice from a hidden tab, command navigation, the paste guard, OSC 52 and a
// click into the command line with free typing on.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { Key, Origin } from "selenium-webdriver";

import { invoke, quit, screenshot, startApp, terminalText, waitForTerminalText } from "./support.mjs";

const activePane = (driver) =>
  driver.executeScript("return document.querySelector('.tab-panel:not([hidden]) .terminal-view[data-pane-id]')?.dataset.paneId ?? null");
const commands = (driver, paneId) => driver.executeScript("return window.__ombrelTest.commands(arguments[0])", paneId);
const cursor = (driver, paneId) => driver.executeScript("return window.__ombrelTest.cursor(arguments[0])", paneId);
const viewport = (driver, paneId) => driver.executeScript("return window.__ombrelTest.viewport(arguments[0])", paneId);
const input = (driver, paneId) => driver.executeScript(`return document.querySelector('.terminal-view[data-pane-id="${paneId}"] .xterm-helper-textarea')`);
const modalTitle = (driver) => driver.executeScript("return document.querySelector('.modal .modal-title')?.textContent ?? null");

async function openBashTab(driver) {
  const before = await activePane(driver);
  // Earlier tests leave many pages open, which can push the new-page button out of view.
  await driver.executeScript("document.querySelector('.tab-new').click()");
  await driver.wait(async () => {
    const id = await activePane(driver);
    return id && id !== before;
  }, 10_000);
  const paneId = await activePane(driver);
  // The shell's integration reports its first prompt with the prompt marks.
  await driver.wait(() => driver.executeScript("return window.__ombrelTest.integrated(arguments[0])", paneId), 15_000).catch(async (e) => {
    throw new Error(`no prompt mark; the pane shows:\n${await terminalText(driver, paneId)}`, { cause: e });
  });
  return paneId;
}

async function type(driver, paneId, text) {
  await (await input(driver, paneId)).sendKeys(text);
}

describe("the terminal view", () => {
  let driver;
  before(async () => {
    driver = await startApp();
    await driver.wait(() => driver.executeScript("return !document.getElementById('splash')"), 15_000);
    await driver.executeScript("window.__ombrelTest.useLocalShell('/bin/bash')");
  });
  after(async () => {
    await quit(driver);
  });

  test("a command that fails in a hidden tab raises the failure notice", async () => {
    const paneId = await openBashTab(driver);
    await type(driver, paneId, "sleep 3; false\n");
    await driver.wait(async () => (await commands(driver, paneId)).some((c) => c.label === "sleep 3; false"), 10_000);
    await openBashTab(driver);
    await driver.wait(
      () => driver.executeScript("return [...document.querySelectorAll('.toast-error .toast-title')].some((e) => e.textContent === '命令执行失败')"),
      15_000,
    );
    const description = await driver.executeScript(
      "return [...document.querySelectorAll('.toast-error')].map((e) => e.querySelector('.toast-description')?.textContent ?? '').join('|')",
    );
    assert.match(description, /终端「.*」中的命令已完成 · 退出码 1/);
    const record = (await commands(driver, paneId)).find((c) => c.label === "sleep 3; false");
    assert.equal(record.state, "failure");
    assert.equal(record.exitCode, 1);
    await screenshot(driver, "terminal-failure-notice.png");
  });

  test("Ctrl+Up and Ctrl+Down move between prompts", async () => {
    const paneId = await openBashTab(driver);
    // Three commands with enough output to scroll the first prompts out of view.
    for (const n of [1, 2, 3]) {
      await type(driver, paneId, `seq ${n}00 ${n}60\n`);
      await waitForTerminalText(driver, (text) => text.includes(`${n}60\n`), 10_000, paneId);
    }
    await driver.wait(async () => (await commands(driver, paneId)).filter((c) => c.label.startsWith("seq")).length === 3, 10_000);
    const prompts = (await commands(driver, paneId)).filter((c) => c.label.startsWith("seq")).map((c) => c.promptLine);
    const bottom = (await viewport(driver, paneId)).baseY;
    assert.ok(bottom > prompts[2], "the output scrolled");
    const textarea = await input(driver, paneId);
    const expectTop = async (line) => driver.wait(async () => (await viewport(driver, paneId)).viewportY === line, 10_000).catch(async (e) => {
      throw new Error(`viewport at ${JSON.stringify(await viewport(driver, paneId))}, wanted ${line}`, { cause: e });
    });
    await textarea.sendKeys(Key.chord(Key.CONTROL, Key.ARROW_UP));
    await expectTop(prompts[2]);
    await textarea.sendKeys(Key.chord(Key.CONTROL, Key.ARROW_UP));
    await expectTop(prompts[1]);
    await textarea.sendKeys(Key.chord(Key.CONTROL, Key.ARROW_UP));
    await expectTop(prompts[0]);
    await textarea.sendKeys(Key.chord(Key.CONTROL, Key.ARROW_DOWN));
    await expectTop(prompts[1]);
    await textarea.sendKeys(Key.chord(Key.CONTROL, Key.ARROW_DOWN), Key.chord(Key.CONTROL, Key.ARROW_DOWN));
    await expectTop(bottom);
  });

  test("font size, cursor and colours changed in the settings reach an open terminal at once", async () => {
    const paneId = await openBashTab(driver);
    const display = () => driver.executeScript("return window.__ombrelTest.display(arguments[0])", paneId);
    const size = () => driver.executeScript("return window.__ombrelTest.size(arguments[0])", paneId);
    const before = await display();
    const sizeBefore = await size();
    const changes = { fontSize: before.fontSize + 6, cursorStyle: "bar", terminalTheme: "dracula" };
    try {
      for (const [key, value] of Object.entries(changes)) {
        await driver.executeScript("window.__ombrelTest.setSetting(arguments[0], arguments[1])", key, value);
      }
      // Each setting is its own script, so they may reach the terminal in different frames.
      const shown = (d) => d.fontSize === changes.fontSize && d.cursorStyle === "bar" && d.background === "#282a36";
      await driver.wait(async () => shown(await display()), 5_000).catch(async (e) => {
        throw new Error(`the terminal shows ${JSON.stringify(await display())}`, { cause: e });
      });
      // Bigger cells: the same view holds fewer columns, and the shell is told.
      await driver.wait(async () => (await size()).cols < sizeBefore.cols, 5_000);
      await type(driver, paneId, "tput cols\n");
      const cols = (await size()).cols;
      await waitForTerminalText(driver, (t) => new RegExp(`^${cols}$`, "m").test(t), 10_000, paneId);
    } finally {
      await driver.executeScript("window.__ombrelTest.setSetting('fontSize', arguments[0])", before.fontSize);
      await driver.executeScript("window.__ombrelTest.setSetting('cursorStyle', 'block')");
      await driver.executeScript("window.__ombrelTest.setSetting('terminalTheme', 'github-dark')");
    }
  });

  test("Ctrl+Shift+F opens the find bar; Enter selects the next match and Escape gives the terminal back", async () => {
    const paneId = await openBashTab(driver);
    await type(driver, paneId, "echo needle-$((6*7))\n");
    await waitForTerminalText(driver, (t) => /^needle-42$/m.test(t), 10_000, paneId);
    await type(driver, paneId, Key.chord(Key.CONTROL, Key.SHIFT, "f"));
    const field = await driver.wait(
      () => driver.executeScript(`return document.querySelector('.terminal-frame[data-terminal-pane="${paneId}"] .terminal-find input')`),
      5_000,
    );
    await field.sendKeys("needle-42", Key.ENTER);
    await driver.wait(async () => (await driver.executeScript("return window.__ombrelTest.selection(arguments[0])", paneId)) === "needle-42", 5_000);
    await field.sendKeys(Key.ESCAPE);
    await driver.wait(
      () => driver.executeScript(`return !document.querySelector('.terminal-frame[data-terminal-pane="${paneId}"] .terminal-find')`),
      5_000,
    );
    await type(driver, paneId, "echo still-$((1+1))\n");
    await waitForTerminalText(driver, (t) => /^still-2$/m.test(t), 10_000, paneId);
  });

  test("pasting sudo asks first; declining pastes nothing, confirming pastes", async () => {
    const paneId = await openBashTab(driver);
    assert.deepEqual(await invoke(driver, "write_clipboard_text", { text: "sudo ls" }), { ok: null });
    const textarea = await input(driver, paneId);
    await textarea.sendKeys(Key.chord(Key.CONTROL, Key.SHIFT, "v"));
    await driver.wait(async () => (await modalTitle(driver)) === "确认粘贴", 10_000);
    const body = await driver.executeScript("return document.querySelector('.modal .modal-body').textContent");
    assert.ok(body.includes("• 包含提权命令。"), body);
    assert.ok(body.includes("sudo ls"), body);
    await screenshot(driver, "terminal-paste-guard.png");
    await (await driver.executeScript("return [...document.querySelectorAll('.modal button')].find((b) => b.textContent === '取消')")).click();
    await driver.wait(async () => (await modalTitle(driver)) === null, 10_000);
    assert.ok(!(await terminalText(driver, paneId)).includes("sudo ls"));

    await textarea.sendKeys(Key.chord(Key.CONTROL, Key.SHIFT, "v"));
    await driver.wait(async () => (await modalTitle(driver)) === "确认粘贴", 10_000);
    await (await driver.executeScript("return [...document.querySelectorAll('.modal button')].find((b) => b.textContent === '粘贴')")).click();
    await waitForTerminalText(driver, (text) => text.includes("sudo ls"), 10_000, paneId);

    // A harmless text goes straight in.
    await type(driver, paneId, Key.chord(Key.CONTROL, "u"));
    assert.deepEqual(await invoke(driver, "write_clipboard_text", { text: "echo pseudo-paste" }), { ok: null });
    await textarea.sendKeys(Key.chord(Key.CONTROL, Key.SHIFT, "v"));
    await waitForTerminalText(driver, (text) => text.includes("echo pseudo-paste"), 10_000, paneId);
    assert.equal(await modalTitle(driver), null);
    await type(driver, paneId, Key.chord(Key.CONTROL, "u"));
  });

  test("OSC 52 from a local pane writes the system clipboard", async () => {
    const paneId = await openBashTab(driver);
    assert.deepEqual(await invoke(driver, "write_clipboard_text", { text: "before" }), { ok: null });
    const text = "from OSC 52 ✓";
    const b64 = Buffer.from(text, "utf8").toString("base64");
    await type(driver, paneId, `printf '\\033]52;c;${b64}\\a'; echo done-52\n`);
    await waitForTerminalText(driver, (t) => /^done-52$/m.test(t), 10_000, paneId);
    await driver.wait(async () => (await invoke(driver, "read_clipboard_text", {})).ok === text, 10_000).catch(async (e) => {
      throw new Error(`clipboard holds ${JSON.stringify(await invoke(driver, "read_clipboard_text", {}))}`, { cause: e });
    });
    // A read request answers nothing and changes nothing.
    await type(driver, paneId, "printf '\\033]52;c;?\\a'; echo done-query\n");
    await waitForTerminalText(driver, (t) => /^done-query$/m.test(t), 10_000, paneId);
    assert.deepEqual(await invoke(driver, "read_clipboard_text", {}), { ok: text });
  });

  test("with free typing, a click into the command line moves the shell's cursor there", async () => {
    await driver.executeScript("window.__ombrelTest.setSetting('freeTypeMode', true)");
    try {
      const paneId = await openBashTab(driver);
      await type(driver, paneId, "echo hello");
      const text = await waitForTerminalText(driver, (t) => t.endsWith("echo hello"), 10_000, paneId);
      const lines = text.split("\n");
      const row = lines.length - 1 - (await viewport(driver, paneId)).viewportY;
      const col = lines.at(-1).lastIndexOf("hello");
      const cell = await driver.executeScript(
        `const term = document.querySelector('.terminal-view[data-pane-id="${paneId}"]');
         const r = term.querySelector('.xterm-screen').getBoundingClientRect();
         const size = window.__ombrelTest.size(arguments[0]);
         return { x: r.left + (arguments[1] + 0.5) * r.width / size.cols, y: r.top + (arguments[2] + 0.5) * r.height / size.rows };`,
        paneId,
        col,
        row,
      );
      await driver.actions().move({ x: Math.round(cell.x), y: Math.round(cell.y), origin: Origin.VIEWPORT }).press().release().perform();
      // The shell moved its cursor: what is typed next lands before "hello".
      await driver.wait(async () => (await cursor(driver, paneId)).x === col, 10_000, "the click's cursor move");
      await type(driver, paneId, "X\n");
      await waitForTerminalText(driver, (t) => /^Xhello$/m.test(t), 10_000, paneId);

      // A paste over a selection of the command line replaces it.
      await type(driver, paneId, "echo hello there");
      const again = (await waitForTerminalText(driver, (t) => t.endsWith("echo hello there"), 10_000, paneId)).split("\n");
      // The word is selected through the emulator: a double click's two clicks arrive too far
      // apart for GTK on a busy machine and then select nothing.
      const hello = again.at(-1).lastIndexOf("hello");
      await driver.executeScript("window.__ombrelTest.select(arguments[0], arguments[1], arguments[2], 5)", paneId, hello, again.length - 1);
      assert.equal(await driver.executeScript("return window.__ombrelTest.selection(arguments[0])", paneId), "hello");
      assert.deepEqual(await invoke(driver, "write_clipboard_text", { text: "brave new" }), { ok: null });
      await (await input(driver, paneId)).sendKeys(Key.chord(Key.CONTROL, Key.SHIFT, "v"));
      await waitForTerminalText(driver, (t) => t.endsWith("echo brave new there"), 10_000, paneId);
      await type(driver, paneId, Key.ENTER);
      await waitForTerminalText(driver, (t) => /^brave new there$/m.test(t), 10_000, paneId);
    } finally {
      await driver.executeScript("window.__ombrelTest.setSetting('freeTypeMode', false)");
    }
  });

  test("the secondary click opens Copy and Paste; with copy on select a selection is copied and the click pastes", async () => {
    const paneId = await openBashTab(driver);
    const screen = await driver.executeScript(`return document.querySelector('.terminal-view[data-pane-id="${paneId}"] .xterm-screen')`);
    const menuItems = () => driver.executeScript("return [...document.querySelectorAll('.terminal-menu button')].map((b) => [b.textContent, b.disabled])");
    await driver.actions().contextClick(screen).perform();
    await driver.wait(async () => (await menuItems()).length === 2, 10_000);
    assert.deepEqual(await menuItems(), [["复制", true], ["粘贴", false]]);
    assert.deepEqual(await invoke(driver, "write_clipboard_text", { text: "echo from-menu" }), { ok: null });
    await (await driver.executeScript("return [...document.querySelectorAll('.terminal-menu button')].find((b) => b.textContent === '粘贴')")).click();
    await waitForTerminalText(driver, (t) => t.includes("echo from-menu"), 10_000, paneId);
    assert.equal((await menuItems()).length, 0);
    await type(driver, paneId, Key.ENTER);
    await waitForTerminalText(driver, (t) => /^from-menu$/m.test(t), 10_000, paneId);

    await driver.executeScript("window.__ombrelTest.setSetting('copyOnSelect', true)");
    try {
      // A double click selects the word under the pointer ("-" belongs to words); releasing
      // copies it.
      const text = await terminalText(driver, paneId);
      const lines = text.split("\n");
      const row = lines.findIndex((l) => l === "from-menu") - (await viewport(driver, paneId)).viewportY;
      const cell = await driver.executeScript(
        `const r = arguments[0].getBoundingClientRect(); const size = window.__ombrelTest.size(arguments[1]);
         return { x: r.left + 2.5 * r.width / size.cols, y: r.top + (arguments[2] + 0.5) * r.height / size.rows };`,
        screen,
        paneId,
        row,
      );
      await driver.actions().move({ x: Math.round(cell.x), y: Math.round(cell.y), origin: Origin.VIEWPORT }).doubleClick().perform();
      await driver.wait(async () => (await invoke(driver, "read_clipboard_text", {})).ok === "from-menu", 10_000).catch(async (e) => {
        throw new Error(`clipboard holds ${JSON.stringify(await invoke(driver, "read_clipboard_text", {}))}`, { cause: e });
      });
      await driver.actions().contextClick(screen).perform();
      await waitForTerminalText(driver, (t) => t.trimEnd().endsWith("# from-menu"), 10_000, paneId);
      assert.equal((await menuItems()).length, 0);
      await type(driver, paneId, Key.chord(Key.CONTROL, "u"));
    } finally {
      await driver.executeScript("window.__ombrelTest.setSetting('copyOnSelect', false)");
    }
  });

});
