// The connection center in the real window: reached through the title bar's tool menu, it
// shows the saved host's card in the grid and in the list, and a double click on the card
// opens a shell of that server.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { Key } from "selenium-webdriver";

import { startSshdHost } from "./sshd_host.mjs";
import { clickFound, element, quit, screenshot, startApp, waitForTerminalText } from "./support.mjs";

const HOST_ID = "e2e-center";
const HOST_NAME = "e2e center sshd";

const hostCard = (driver) => element(driver, `document.querySelector('.connection-center .host-card[data-host-id="${HOST_ID}"]')`);

describe("connection center", () => {
  let sshd;
  let driver;
  before(async () => {
    sshd = await startSshdHost({ hostId: HOST_ID, name: HOST_NAME });
    driver = await startApp();
    await driver.wait(() => driver.executeScript("return !document.getElementById('splash')"), 15_000);
  });
  after(async () => {
    await quit(driver);
    await sshd?.close();
  });

  test("the tool menu leads to the center, which shows the saved host in the grid and the list", async () => {
    await clickFound(driver, "document.querySelector('.tool-menu-button')");
    await clickFound(driver, `document.querySelector('.popup-menu [data-view-entry="connections"]')`);
    const card = await hostCard(driver);
    assert.equal(await card.findElement({ css: ".host-name" }).then((e) => e.getText()), HOST_NAME);
    assert.equal(await driver.executeScript("return document.querySelector('.connection-center').classList.contains('mode-grid')"), true);
    await screenshot(driver, "connection-center-grid.png");
    await clickFound(driver, "document.querySelector('.center-mode [data-mode=list]')");
    await driver.wait(() => driver.executeScript("return document.querySelector('.connection-center.mode-list') !== null"), 5_000);
    await hostCard(driver);
    await screenshot(driver, "connection-center-list.png");
  });

  test("a double click on the card opens a shell of that server and shows the terminals", async () => {
    await driver.actions().doubleClick(await hostCard(driver)).perform();
    await driver.wait(() => driver.executeScript("return document.querySelector('.connection-center') === null"), 10_000);
    const paneId = await element(driver, "document.querySelector('.tab-panel:not([hidden]) [data-leaf-pane-id]')?.dataset.leafPaneId");
    const input = await element(driver, `document.querySelector('.terminal-view[data-pane-id="${paneId}"] .xterm-helper-textarea')`);
    await driver.wait(async () => (await driver.executeScript("return window.__ombrelTest.pane(arguments[0])", paneId))?.status === "online", 30_000);
    await input.sendKeys("echo center-$((6*7))", Key.ENTER);
    await waitForTerminalText(driver, (text) => text.includes("center-42"), 15_000, paneId);
  });
});
