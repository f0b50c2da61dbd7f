// Spaces, tabs and split panes in the real window: splitting by button and shortcut, divider
// drags to their limits, a pane dragged onto another page, closing, spaces, and the split
// tree coming back after a restart.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { Key, Origin } from "selenium-webdriver";

import { quit, screenshot, startApp } from "./support.mjs";

const visiblePaths = (driver) =>
  driver.executeScript(
    "return [...document.querySelectorAll('.tab-panel:not([hidden]) [data-layout-path]')].map((e) => e.dataset.layoutPath).sort()",
  );
const waitForPaths = (driver, expected) =>
  driver.wait(async () => JSON.stringify(await visiblePaths(driver)) === JSON.stringify([...expected].sort()), 5_000).catch(async (e) => {
    throw new Error(`layout paths ${JSON.stringify(await visiblePaths(driver))}, wanted ${JSON.stringify(expected)}`, { cause: e });
  });
const inPanel = (driver, selector) => driver.executeScript(`return document.querySelector('.tab-panel:not([hidden]) ${selector}')`);
const spaceCount = (driver) => driver.executeScript("return document.querySelectorAll('.space-rail .space').length");
const tabCount = (driver) => driver.executeScript("return document.querySelectorAll('[role=tab][data-tab-id]').length");

describe("the workspace", () => {
  let driver;
  let ourSpace;
  before(async () => {
    driver = await startApp();
    await driver.wait(() => driver.executeScript("return !document.getElementById('splash')"), 15_000);
    // Earlier test files leave their tabs behind: work in a space of our own.
    const spaces = await spaceCount(driver);
    await (await driver.executeScript("return document.querySelector('.space-new')")).click();
    await driver.wait(async () => (await spaceCount(driver)) === spaces + 1 && (await tabCount(driver)) === 0, 5_000);
    ourSpace = await driver.executeScript("return document.querySelector('.space-rail .space.active').dataset.spaceId");
    await (await driver.executeScript("return document.querySelector('.tab-new')")).click();
    await driver.wait(async () => (await tabCount(driver)) === 1, 5_000);
  });
  after(async () => {
    await quit(driver);
  });

  test("splits a pane right by its button and down by the shortcut, into a 2×2 grid", async () => {
    await waitForPaths(driver, [""]);
    await (await inPanel(driver, '[data-layout-path=""] .pane-split-row')).click();
    await waitForPaths(driver, ["", "a", "b"]);
    // The split-vertically binding "Cmd+D" is pressed as Ctrl+Shift+D; the new pane "b" is active.
    const input = await inPanel(driver, '[data-layout-path="b"] .xterm-helper-textarea');
    await input.sendKeys(Key.chord(Key.CONTROL, Key.SHIFT, "d"));
    await waitForPaths(driver, ["", "a", "b", "ba", "bb"]);
    await (await inPanel(driver, '[data-layout-path="a"] .pane-split-column')).click();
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
    await driver.wait(async () => (await tabCount(driver)) === 2, 5_000);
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

  test("closes panes and then the page they were on", async () => {
    await (await inPanel(driver, '[data-layout-path="b"] .pane-close')).click();
    await waitForPaths(driver, [""]);
    await (await driver.executeScript("return document.querySelector('[role=tab][aria-selected=true] .tab-close')")).click();
    await driver.wait(async () => (await tabCount(driver)) === 1, 5_000);
    await waitForPaths(driver, ["", "a", "b", "ba", "bb"]);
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

  test("creates and renames a space, which starts without pages", async () => {
    const names = () => driver.executeScript("return [...document.querySelectorAll('.space-rail .space')].map((e) => e.textContent)");
    const before = await names();
    await (await driver.executeScript("return document.querySelector('.space-new')")).click();
    await driver.wait(async () => (await names()).length === before.length + 1, 5_000);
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
    await driver.wait(async () => JSON.stringify(await names()) === JSON.stringify([...before, "Ops"]), 5_000).catch(async (e) => {
      throw new Error(`space names ${JSON.stringify(await names())}`, { cause: e });
    });
    await (await driver.executeScript(`return document.querySelector('.space-rail .space[data-space-id="${ourSpace}"]')`)).click();
    await driver.wait(async () => (await tabCount(driver)) === 1, 5_000);
    // Let the debounced workspace snapshot reach the store before the restart.
    await new Promise((r) => setTimeout(r, 2500));
  });
});

describe("a restarted workspace", () => {
  test("brings the split tree back", async () => {
    const driver = await startApp();
    try {
      await driver.wait(() => driver.executeScript("return !document.getElementById('splash')"), 15_000);
      await waitForPaths(driver, ["", "a", "b", "ba", "bb"]);
      await screenshot(driver, "workspace-restored.png");
    } finally {
      await quit(driver);
    }
  });
});
