// The way back from the full views in the real window, at the window's first size and a
// larger one: Escape walks back one view per press and stops at the workspace, the title bar
// leads from every full view to the workspace, and a pinned host's resource card sits beside
// the panes instead of over the buttons of the top-right pane's header.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { Key } from "selenium-webdriver";

import { clickFound, element, openHost, openView } from "./editor_support.mjs";
import { startSshdHost } from "./sshd_host.mjs";
import { quit, screenshot, startApp } from "./support.mjs";

const HOST_ID = "e2e-way-back";
const SIZES = [
  [1080, 700],
  [1280, 820],
];
const FULL_VIEWS = ["connections", "files", "recordings", "process-services", "settings"];

const shownView = (driver) => driver.executeScript("return document.querySelector('.full-view')?.dataset.view ?? 'terminals'");

// Whether the element is what a click at its centre would reach: true, or what stands in the way.
const reach = (driver, selector) =>
  driver.executeScript(
    `const el = document.querySelector(arguments[0]);
     if (!el) return "no element";
     const r = el.getBoundingClientRect();
     if (r.width <= 0 || r.height <= 0 || r.right > innerWidth || r.bottom > innerHeight) return "off screen: " + JSON.stringify(r);
     const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
     return (!!hit && el.contains(hit)) || "covered by " + (hit?.outerHTML.slice(0, 120) ?? "nothing");`,
    selector,
  );
async function assertReachable(driver, selector, what) {
  const found = await reach(driver, selector);
  assert.equal(found, true, `${what}: ${found}`);
}

async function resizeWindow(driver, [width, height]) {
  await driver.manage().window().setRect({ width, height });
  await driver.wait(() => driver.executeScript("return innerWidth === arguments[0] && innerHeight === arguments[1]", width, height), 10_000);
}

async function escape(driver) {
  await driver.actions().sendKeys(Key.ESCAPE).perform();
}

async function waitForView(driver, view) {
  await driver.wait(async () => (await shownView(driver)) === view, 10_000).catch(async (e) => {
    throw new Error(`the view shown is ${await shownView(driver)}, wanted ${view}`, { cause: e });
  });
}

describe("the way back from the full views", () => {
  let sshd;
  let driver;
  let paneId;
  before(async () => {
    sshd = await startSshdHost({ hostId: HOST_ID, name: "way back host" });
    driver = await startApp();
    await driver.wait(() => driver.executeScript("return !document.getElementById('splash')"), 60_000);
    // The host's pane is the only pane of its tab, so the top-right one; its card is pinned.
    await openView(driver, "connections");
    paneId = await openHost(driver, HOST_ID);
    await openView(driver, "connections");
    const card = `.connection-center .host-card[data-host-id="${HOST_ID}"]`;
    await clickFound(driver, `(() => { const pin = document.querySelector('${card} .host-pin'); return pin && !pin.disabled ? pin : null; })()`, 60_000);
    await element(driver, `document.querySelector('${card} .host-pin.on')`);
    await escape(driver);
    await waitForView(driver, "terminals");
    await element(driver, `document.querySelector('.monitor-card[data-host-id="${HOST_ID}"]')`);
  });
  after(async () => {
    await quit(driver);
    await sshd?.close();
  });

  test("the resource card leaves the top-right pane's header buttons to the pointer", async () => {
    const header = `[data-leaf-pane-id="${paneId}"] > .pane-header`;
    const recorder = `document.querySelector('${header} .pane-recorder')`;
    const recorderOf = () => driver.executeScript("return window.__ombrelTest.pane(arguments[0])?.recorderId ?? null", paneId);
    for (const size of SIZES) {
      await resizeWindow(driver, size);
      const buttons = await element(driver, `(() => { const b = [...document.querySelectorAll('${header} button')]; return b.length ? b.map((e) => e.className) : null; })()`);
      await assertReachable(driver, `.monitor-card[data-host-id="${HOST_ID}"]`, "the card is on screen");
      await screenshot(driver, `monitor-beside-panes-${size.join("x")}.png`);
      // A real click: the driver refuses one that something else would intercept.
      await clickFound(driver, recorder);
      await driver.wait(async () => (await recorderOf()) !== null, 10_000, "the recorder starts");
      await clickFound(driver, recorder);
      await driver.wait(async () => (await recorderOf()) === null, 10_000, "the recorder stops");
      for (const name of buttons) await assertReachable(driver, `${header} button.${name.split(" ")[0]}`, `${name} at ${size.join("x")}`);
    }
  });

  test("Escape walks back through three stacked views to the workspace and stops there", async () => {
    for (const size of SIZES) {
      await resizeWindow(driver, size);
      for (const view of ["settings", "files", "recordings"]) {
        await openView(driver, view);
        await waitForView(driver, view);
      }
      for (const view of ["files", "settings", "terminals"]) {
        await escape(driver);
        await waitForView(driver, view);
      }
      // More presses stay on the workspace: a key handled a frame later would show here.
      await escape(driver);
      await escape(driver);
      await driver.executeAsyncScript("const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done()));");
      assert.equal(await shownView(driver), "terminals");
      await assertReachable(driver, ".tab-bar .tab.active", `the active page at ${size.join("x")}`);
    }
  });

  test("every full view shows a way back to the workspace", async () => {
    for (const size of SIZES) {
      await resizeWindow(driver, size);
      for (const view of FULL_VIEWS) {
        await openView(driver, view);
        await waitForView(driver, view);
        await assertReachable(driver, '.titlebar [data-view-entry="terminals"]', `the way back over ${view} at ${size.join("x")}`);
        await screenshot(driver, `full-view-${view}-${size.join("x")}.png`);
        await clickFound(driver, `document.querySelector('.titlebar [data-view-entry="terminals"]')`);
        await waitForView(driver, "terminals");
        await assertReachable(driver, ".tab-bar .tab.active", `the active page after leaving ${view}`);
      }
    }
  });
});
