// Spaces, tabs and split panes in the real window: splitting by menu and shortcut, divider
// drags to their limits, a pane dragged onto another page, closing with its confirmations,
// spaces, quick connect and serial lines on a core without SSH or serial yet, saved layouts,
// and the split tree coming back after a restart.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { Key, Origin } from "selenium-webdriver";

import { readdir, readFile } from "node:fs/promises";
import path from "node:path";

import { element, invoke, quit, screenshot, startApp, waitForTerminalText } from "./support.mjs";

const visiblePaths = (driver) =>
  driver.executeScript(
    "return [...document.querySelectorAll('.tab-panel:not([hidden]) [data-layout-path]')].map((e) => e.dataset.layoutPath).sort()",
  );
const waitForPaths = (driver, expected) =>
  driver.wait(async () => JSON.stringify(await visiblePaths(driver)) === JSON.stringify([...expected].sort()), 10_000).catch(async (e) => {
    throw new Error(`layout paths ${JSON.stringify(await visiblePaths(driver))}, wanted ${JSON.stringify(expected)}`, { cause: e });
  });
const inPanel = (driver, selector) => driver.executeScript(`return document.querySelector('.tab-panel:not([hidden]) ${selector}')`);
const spaceCount = (driver) => driver.executeScript("return document.querySelectorAll('.space-rail .space').length");
const tabCount = (driver) => driver.executeScript("return document.querySelectorAll('[role=tab][data-tab-id]').length");
const splitDirection = (driver, path) =>
  driver.executeScript(`return document.querySelector('.tab-panel:not([hidden]) .split[data-layout-path="${path}"]')?.className`);
const menuItem = (driver, selector) => element(driver, `document.querySelector('.popup-menu ${selector}')`);
const dialogTitle = (driver) => driver.executeScript("return document.querySelector('.modal .modal-title')?.textContent ?? null");
// Closing asks while a command runs, or for a live terminal that reports no shell-integration
// marks (it cannot be confirmed idle). The body is a text or a pattern.
async function confirmClose(driver, title, body) {
  await driver.wait(async () => (await dialogTitle(driver)) === title, 10_000);
  const shown = await driver.executeScript("return document.querySelector('.modal .modal-body').textContent");
  if (body instanceof RegExp) assert.match(shown, body);
  else assert.equal(shown, body);
  await (await driver.executeScript("return document.querySelector('.modal button.danger')")).click();
  await driver.wait(async () => (await dialogTitle(driver)) === null, 10_000);
}
const paneAt = (driver, layoutPath) =>
  driver.executeScript(
    `const el = document.querySelector('.tab-panel:not([hidden]) [data-layout-path="${layoutPath}"]');
     return (el?.closest('[data-leaf-pane-id]') ?? el?.querySelector('[data-leaf-pane-id]'))?.dataset.leafPaneId ?? null`,
  );
const integrated = (driver, paneId) => driver.executeScript("return window.__ombrelTest.integrated(arguments[0])", paneId);
// Starts a command that outlasts the test and waits until the pane's shell reports it running.
async function runLongCommand(driver, paneId) {
  await driver.wait(() => integrated(driver, paneId), 15_000);
  const input = await element(driver, `document.querySelector('.terminal-view[data-pane-id="${paneId}"] .xterm-helper-textarea')`);
  await input.sendKeys("sleep 600", Key.ENTER);
  await driver.wait(
    async () => (await driver.executeScript("return window.__ombrelTest.commands(arguments[0])", paneId))?.some((c) => c.state === "running"),
    10_000,
  );
}
const contextMenu = (driver, target) =>
  driver.executeScript(
    "const r = arguments[0].getBoundingClientRect(); arguments[0].dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: r.left + 5, clientY: r.top + 5 }))",
    target,
  );

describe("the workspace", () => {
  let driver;
  let ourSpace;
  before(async () => {
    driver = await startApp();
    await driver.wait(() => driver.executeScript("return !document.getElementById('splash')"), 15_000);
    // Earlier test files leave their tabs behind: work in a space of our own.
    const spaces = await spaceCount(driver);
    await (await driver.executeScript("return document.querySelector('.space-new')")).click();
    await driver.wait(async () => (await spaceCount(driver)) === spaces + 1 && (await tabCount(driver)) === 0, 10_000);
    ourSpace = await driver.executeScript("return document.querySelector('.space-rail .space.active').dataset.spaceId");
    await (await driver.executeScript("return document.querySelector('.tab-new')")).click();
    await driver.wait(async () => (await tabCount(driver)) === 1, 10_000);
  });
  after(async () => {
    await quit(driver);
  });

  test("splits a pane right by its menu and down by the shortcut, into a 2×2 grid", async () => {
    await waitForPaths(driver, [""]);
    // The split menu asks for the direction, then for what the new pane opens.
    await (await inPanel(driver, '[data-layout-path=""] .pane-split')).click();
    await (await menuItem(driver, ".split-row")).click();
    await (await menuItem(driver, ".split-source.split-local")).click();
    await waitForPaths(driver, ["", "a", "b"]);
    assert.match(await splitDirection(driver, ""), /split-row/);
    // "Cmd+Shift+D" (one above the other) is pressed as Ctrl+Alt+D; the new pane "b" is active.
    const input = await inPanel(driver, '[data-layout-path="b"] .xterm-helper-textarea');
    await input.sendKeys(Key.chord(Key.CONTROL, Key.ALT, "d"));
    await waitForPaths(driver, ["", "a", "b", "ba", "bb"]);
    assert.match(await splitDirection(driver, "b"), /split-column/);
    await (await inPanel(driver, '[data-layout-path="a"] .pane-split')).click();
    await (await menuItem(driver, ".split-column")).click();
    await (await menuItem(driver, ".split-source.split-local")).click();
    await waitForPaths(driver, ["", "a", "aa", "ab", "b", "ba", "bb"]);
    assert.equal(await driver.executeScript("return document.querySelectorAll('.tab-panel:not([hidden]) .terminal-view[data-pane-id]').length"), 4);
    await screenshot(driver, "workspace-2x2.png");
  });

  test("a divider dragged past either end stops at 8 % and 92 %", async () => {
    const divider = await inPanel(driver, '[data-divider-path=""]');
    const share = () =>
      driver.executeScript(`const p = document.querySelector('.tab-panel:not([hidden])');
        return p.querySelector('[data-layout-path="a"]').getBoundingClientRect().width / (p.getBoundingClientRect().width - 4)`);
    const { width } = await driver.executeScript("return { width: window.innerWidth }");
    for (const [x, expected] of [
      [1, 0.08],
      [width - 1, 0.92],
    ]) {
      const rect = await divider.getRect();
      await driver
        .actions()
        .move({ origin: divider })
        .press()
        .move({ x: Math.round((x + rect.x + rect.width / 2) / 2), y: Math.round(rect.y + 100), origin: Origin.VIEWPORT })
        .move({ x, y: Math.round(rect.y + 100), origin: Origin.VIEWPORT })
        .release()
        .perform();
      const got = await share();
      assert.ok(Math.abs(got - expected) < 0.01, `share ${got}, wanted ${expected}`);
    }
  });

  test("a pane dragged onto another page joins that page's tree", async () => {
    const firstTab = await driver.executeScript("return document.querySelector('[role=tab][aria-selected=true]').dataset.tabId");
    await (await driver.executeScript("return document.querySelector('.tab-new')")).click();
    await driver.wait(async () => (await tabCount(driver)) === 2, 10_000);
    // WebKitGTK's driver cannot start a native drag, so the page's drag events are sent from a script.
    const moved = await driver.executeScript(`
      const header = document.querySelector('[data-panel-tab-id="${firstTab}"] [data-layout-path="aa"] .pane-header');
      const paneId = header.closest('[data-leaf-pane-id]').dataset.leafPaneId;
      const target = document.querySelector('[role=tab][aria-selected=true]');
      const data = new DataTransfer();
      const fire = (el, type) => el.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: data }));
      fire(header, 'dragstart');
      fire(target, 'dragover');
      fire(target, 'drop');
      fire(header, 'dragend');
      return paneId;`);
    await waitForPaths(driver, ["", "a", "b"]);
    assert.equal(await driver.executeScript(`return !!document.querySelector('.tab-panel:not([hidden]) [data-leaf-pane-id="${moved}"]')`), true);
    assert.equal(
      await driver.executeScript(`return document.querySelectorAll('[data-panel-tab-id="${firstTab}"] .terminal-view').length`),
      3,
    );
  });

  test("closes panes and then the page they were on, each after its confirmation while a command runs", async () => {
    await runLongCommand(driver, await paneAt(driver, "b"));
    await (await inPanel(driver, '[data-layout-path="b"] .pane-close')).click();
    await confirmClose(driver, "关闭窗格", "该终端进程仍在运行，确定关闭窗格？");
    await waitForPaths(driver, [""]);
    await runLongCommand(driver, await paneAt(driver, ""));
    await (await driver.executeScript("return document.querySelector('[role=tab][aria-selected=true] .tab-close')")).click();
    // Cancelling keeps the page.
    await driver.wait(async () => (await dialogTitle(driver)) === "关闭标签", 10_000);
    await (await driver.executeScript("return [...document.querySelectorAll('.modal button')].find((b) => b.textContent === '取消')")).click();
    assert.equal(await tabCount(driver), 2);
    await (await driver.executeScript("return document.querySelector('[role=tab][aria-selected=true] .tab-close')")).click();
    await confirmClose(driver, "关闭标签", /^标签「[^」]+」中的终端进程仍在运行，确定关闭？$/);
    await driver.wait(async () => (await tabCount(driver)) === 1, 10_000);
    await waitForPaths(driver, ["", "a", "b", "ba", "bb"]);
  });

  test("the split-side-by-side shortcut, and an idle page closed from its menu at once", async () => {
    await (await driver.executeScript("return document.querySelector('.tab-new')")).click();
    await driver.wait(async () => (await tabCount(driver)) === 2, 10_000);
    await waitForPaths(driver, [""]);
    // "Cmd+D" (side by side) is pressed as Ctrl+Shift+D.
    const input = await element(driver, "document.querySelector('.tab-panel:not([hidden]) .xterm-helper-textarea')");
    await input.sendKeys(Key.chord(Key.CONTROL, Key.SHIFT, "d"));
    await waitForPaths(driver, ["", "a", "b"]);
    assert.match(await splitDirection(driver, ""), /split-row/);
    // Home and End move the focus among the pages, clamped at the ends.
    const focusedPage = () => driver.executeScript("return [...document.querySelectorAll('[role=tab]')].indexOf(document.activeElement)");
    await driver.executeScript("document.querySelector('[role=tab][aria-selected=true]').focus()");
    assert.equal(await focusedPage(), 1);
    for (const [key, expected] of [[Key.HOME, 0], [Key.ARROW_LEFT, 0], [Key.END, 1], [Key.ARROW_RIGHT, 1], [Key.ARROW_LEFT, 0]]) {
      await driver.actions().sendKeys(key).perform();
      assert.equal(await focusedPage(), expected);
    }
    await contextMenu(driver, await driver.executeScript("return document.querySelector('[role=tab][aria-selected=true]')"));
    // Both shells sit at their prompts: nothing to confirm.
    for (const layoutPath of ["a", "b"]) {
      const paneId = await paneAt(driver, layoutPath);
      await driver.wait(() => integrated(driver, paneId), 15_000);
    }
    await (await menuItem(driver, ".close-page")).click();
    await driver.wait(async () => (await tabCount(driver)) === 1, 10_000);
    assert.equal(await dialogTitle(driver), null);
    // Back to the page shown before.
    await waitForPaths(driver, ["", "a", "b", "ba", "bb"]);
  });

  test("saves the page as a layout from its menu", async () => {
    await contextMenu(driver, await driver.executeScript("return document.querySelector('[role=tab][aria-selected=true]')"));
    await (await menuItem(driver, ".save-layout")).click();
    await driver.wait(async () => (await dialogTitle(driver)) === "保存布局", 10_000);
    await element(driver, "document.activeElement?.classList.contains('prompt-input') && document.activeElement");
    // The field starts with the page title selected; typing replaces it.
    await driver.actions().sendKeys("e2e grid", Key.ENTER).perform();
    await driver.wait(async () => (await dialogTitle(driver)) === null, 10_000);
    await (await driver.executeScript("return document.querySelector('.tab-new-menu')")).click();
    const names = await driver.executeScript("return [...document.querySelectorAll('.popup-menu .open-layout .menu-label')].map((e) => e.textContent)");
    assert.deepEqual(names, ["e2e grid"]);
    await driver.actions().sendKeys(Key.ESCAPE).perform();
  });

  test("quick connect checks the target, asks for a password, and shows the core's error on the pane", async () => {
    await (await driver.executeScript("return document.querySelector('.tab-new-menu')")).click();
    await (await menuItem(driver, ".new-quick")).click();
    const field = await element(driver, "document.querySelector('.quick-target')");
    await field.sendKeys("me@fe80::1");
    assert.equal(await driver.executeScript("return document.querySelector('.form-error')?.textContent"), "目标格式不正确，请输入 user@host[:port]");
    assert.equal(await driver.executeScript("return document.querySelector('.quick-connect-go').disabled"), true);
    await field.clear();
    await field.sendKeys("me@[fe80::1]:2222", Key.ENTER);
    await driver.wait(async () => (await dialogTitle(driver)) === "输入 me@[fe80::1]:2222 的密码", 10_000);
    const password = await element(driver, "document.activeElement?.type === 'password' && document.activeElement");
    await password.sendKeys("not-logged", Key.ENTER);
    await driver.wait(async () => (await tabCount(driver)) === 2, 10_000);
    const pane = await driver.executeScript("return document.querySelector('.tab-panel:not([hidden]) [data-leaf-pane-id]').dataset.leafPaneId");
    assert.equal(await driver.executeScript("return document.querySelector('.tab-panel:not([hidden]) .pane-title').textContent"), "me@[fe80::1]:2222");
    // The address cannot be reached: the pane shows the core's error, and having no shell
    // to lose it closes without a question.
    await waitForTerminalText(driver, (text) => text.includes("[连接失败]"), 15_000, pane);
    await (await driver.executeScript("return document.querySelector('[role=tab][aria-selected=true] .tab-close')")).click();
    await driver.wait(async () => (await tabCount(driver)) === 1, 10_000);
    // The password reached neither the config document nor any file the application wrote.
    await new Promise((r) => setTimeout(r, 1500));
    const config = await invoke(driver, "store_read");
    assert.ok(typeof config.ok === "string" && !config.ok.includes("not-logged") && !config.ok.includes("quick-"));
    for (const dir of ["data", "state"]) {
      const root = path.join(process.env.OMBREL_E2E_SCRATCH, dir);
      for (const entry of await readdir(root, { recursive: true, withFileTypes: true })) {
        if (!entry.isFile()) continue;
        const text = await readFile(path.join(entry.parentPath ?? entry.path, entry.name), "latin1").catch(() => "");
        assert.ok(!text.includes("not-logged"), `the password is in ${entry.name}`);
      }
    }
  });

  test("the serial dialog opens a custom line whose failure stays on its pane", async () => {
    await (await driver.executeScript("return document.querySelector('.tab-new-menu')")).click();
    await (await menuItem(driver, ".new-serial")).click();
    await driver.wait(async () => (await dialogTitle(driver)) === "新建串口会话", 10_000);
    const connect = await element(driver, "document.querySelector('.serial-connect')");
    // The port list has loaded: the machine's ports, or the note that it has none.
    await driver.wait(
      () => driver.executeScript("return document.querySelector('.serial-form .form-note') !== null || document.querySelectorAll('.serial-port option').length > 1"),
      10_000,
    );
    await driver.executeScript(
      "const s = document.querySelector('.serial-port'); s.value = 'custom'; s.dispatchEvent(new Event('change', { bubbles: true }))",
    );
    await (await element(driver, "document.querySelector('.serial-path')")).sendKeys("/dev/ttyS-e2e");
    await connect.click();
    await driver.wait(async () => (await tabCount(driver)) === 2, 10_000);
    assert.equal(await driver.executeScript("return document.querySelector('.tab-panel:not([hidden]) .pane-title').textContent"), "/dev/ttyS-e2e @ 115200");
    const pane = await driver.executeScript("return document.querySelector('.tab-panel:not([hidden]) [data-leaf-pane-id]').dataset.leafPaneId");
    await waitForTerminalText(driver, (text) => text.includes("[连接失败]"), 15_000, pane);
    await (await driver.executeScript("return document.querySelector('[role=tab][aria-selected=true] .tab-close')")).click();
    // An offline line carries no risk: it closes at once.
    await driver.wait(async () => (await tabCount(driver)) === 1, 10_000);
  });

  test("a title the shell reports names its pane and the page", async () => {
    const input = await inPanel(driver, '.pane.active .xterm-helper-textarea');
    await input.sendKeys("printf '\\033]0;%s\\007' ws-title-7", Key.ENTER);
    await driver.wait(
      () =>
        driver.executeScript(`return document.querySelector('.tab-panel:not([hidden]) .pane.active .pane-title')?.textContent === 'ws-title-7'
          && document.querySelector('[role=tab][aria-selected=true] .tab-title')?.textContent === 'ws-title-7'`),
      10_000,
    );
  });

  test("creates, renames and closes a space, which starts without pages", async () => {
    const names = () => driver.executeScript("return [...document.querySelectorAll('.space-rail .space')].map((e) => e.textContent)");
    const before = await names();
    await (await driver.executeScript("return document.querySelector('.space-new')")).click();
    await driver.wait(async () => (await names()).length === before.length + 1, 10_000);
    assert.equal(await tabCount(driver), 0);
    // The first free default name: none of the earlier spaces bears it.
    const fresh = (await names()).at(-1);
    assert.match(fresh, /^空间 \d+$/);
    assert.ok(!before.includes(fresh));
    await driver.actions().doubleClick(await driver.executeScript("return document.querySelector('.space-rail .space.active')")).perform();
    const field = await driver.executeScript("return document.querySelector('.space-rename')");
    assert.ok(field, "the rename field is shown");
    assert.equal(await driver.executeScript("return document.activeElement === document.querySelector('.space-rename')"), true);
    // Keys go to the focused field as a user types them; the field's text starts selected.
    await driver.actions().sendKeys("Ops").perform();
    assert.equal(await field.getAttribute("value"), "Ops");
    await driver.actions().sendKeys(Key.ENTER).perform();
    await driver.wait(async () => JSON.stringify(await names()) === JSON.stringify([...before, "Ops"]), 10_000).catch(async (e) => {
      throw new Error(`space names ${JSON.stringify(await names())}`, { cause: e });
    });
    // The space's menu opens a page in it; closing the space asks, naming its pages.
    const ops = await driver.executeScript("return document.querySelector('.space-rail .space.active')");
    await contextMenu(driver, ops);
    await (await menuItem(driver, ".new-page-here")).click();
    await driver.wait(async () => (await tabCount(driver)) === 1, 10_000);
    await runLongCommand(driver, await paneAt(driver, ""));
    await contextMenu(driver, ops);
    await (await menuItem(driver, ".close-space")).click();
    await confirmClose(driver, "关闭空间", "空间「Ops」中有 1 个页面，其中的终端进程仍在运行。确定关闭？");
    await driver.wait(async () => !(await names()).includes("Ops"), 10_000);
    await (await driver.executeScript(`return document.querySelector('.space-rail .space[data-space-id="${ourSpace}"]')`)).click();
    await driver.wait(async () => (await tabCount(driver)) === 1, 10_000);
    // Let the debounced workspace snapshot reach the store before the restart.
    await new Promise((r) => setTimeout(r, 2500));
  });
});

describe("a restarted workspace", () => {
  test("brings the split tree back, and the saved layout opens as a new page", async () => {
    const driver = await startApp();
    try {
      await driver.wait(() => driver.executeScript("return !document.getElementById('splash')"), 15_000);
      await waitForPaths(driver, ["", "a", "b", "ba", "bb"]);
      await screenshot(driver, "workspace-restored.png");
      const pages = await tabCount(driver);
      await (await driver.executeScript("return document.querySelector('.tab-new-menu')")).click();
      await (await menuItem(driver, ".open-layout")).click();
      await driver.wait(async () => (await tabCount(driver)) === pages + 1, 10_000);
      assert.equal(await driver.executeScript("return document.querySelector('[role=tab][aria-selected=true] .tab-title').textContent"), "e2e grid");
      await waitForPaths(driver, ["", "a", "b", "ba", "bb"]);
    } finally {
      await quit(driver);
    }
  });
});

describe("a pane that outlives changes around it", () => {
  let driver;
  before(async () => {
    driver = await startApp();
    await driver.wait(() => driver.executeScript("return !document.getElementById('splash')"), 15_000);
    await (await driver.executeScript("return document.querySelector('.space-new')")).click();
    await driver.wait(async () => (await tabCount(driver)) === 0, 10_000);
    await (await driver.executeScript("return document.querySelector('.tab-new')")).click();
    await driver.wait(async () => (await tabCount(driver)) === 1, 10_000);
  });
  after(async () => {
    await quit(driver);
  });

  // Closing a live pane asks unless its shell reports itself idle.
  async function closePaneAt(layoutPath) {
    await (await inPanel(driver, `[data-layout-path="${layoutPath}"] .pane-close`)).click();
    await driver.sleep(300);
    const danger = await driver.executeScript("return document.querySelector('.modal button.danger')");
    if (danger) await danger.click();
  }

  test("keeps its emulator, scroll position and selection through a split, a closed neighbour and a move to a page of its own", async () => {
    await waitForPaths(driver, [""]);
    const pane = await paneAt(driver, "");
    const hook = (name, ...args) => driver.executeScript(`return window.__ombrelTest.${name}(...arguments)`, pane, ...args);
    const input = await inPanel(driver, ".xterm-helper-textarea");
    await input.sendKeys("seq 1 400 | sed 's/^/line-/'", Key.ENTER);
    await waitForTerminalText(driver, (text) => text.includes("line-400"), 15_000, pane);
    assert.equal(await hook("mounts"), 1);

    await (await inPanel(driver, '[data-layout-path=""] .pane-split')).click();
    await (await menuItem(driver, ".split-row")).click();
    await (await menuItem(driver, ".split-source.split-local")).click();
    await waitForPaths(driver, ["", "a", "b"]);
    assert.equal(await paneAt(driver, "a"), pane);
    await closePaneAt("b");
    await waitForPaths(driver, [""]);
    assert.equal(await hook("mounts"), 1);

    // Resizes clear a selection by design, so it is made once the page has its size again.
    await hook("scrollLines", -120);
    const viewport = await hook("viewport");
    assert.ok(viewport.viewportY < viewport.baseY, JSON.stringify(viewport));
    await hook("select", 0, viewport.viewportY + 2, 8);
    const selected = await hook("selection");
    assert.match(selected, /^line-\d/);

    // Dropped on "+", the pane gets a page of its own, at the size it has now.
    const from = await driver.executeScript("return document.querySelector('[role=tab][aria-selected=true]').dataset.tabId");
    await driver.executeScript(`
      const header = document.querySelector('[data-panel-tab-id="${from}"] [data-leaf-pane-id="${pane}"] .pane-header');
      const target = document.querySelector('.tab-new');
      const data = new DataTransfer();
      const fire = (el, type) => el.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: data }));
      fire(header, 'dragstart');
      fire(target, 'dragover');
      fire(target, 'drop');
      fire(header, 'dragend');`);
    await driver.wait(
      () => driver.executeScript(`return document.querySelector('.tab-panel:not([hidden]) [data-leaf-pane-id="${pane}"]')?.closest('[data-panel-tab-id]').dataset.panelTabId`),
      10_000,
    );
    const to = await driver.executeScript(`return document.querySelector('[data-leaf-pane-id="${pane}"]').closest('[data-panel-tab-id]').dataset.panelTabId`);
    assert.notEqual(to, from);
    // The first page lost its only pane and closed.
    assert.equal(await tabCount(driver), 1);
    assert.equal(await hook("mounts"), 1);
    assert.deepEqual(await hook("viewport"), viewport);
    assert.equal(await hook("selection"), selected);
    await screenshot(driver, "workspace-pane-kept.png");
  });
});
