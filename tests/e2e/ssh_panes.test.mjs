// SSH panes in the real window against a private sshd on 127.0.0.1: a saved host opened from
// the new-page menu, a split onto the same session, a dropped session and its reconnection,
// a page reload that re-attaches, and quick connect with a password to a throw-away user.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { Key } from "selenium-webdriver";

import { startSshdHost } from "./sshd_host.mjs";
import { clickFound, element, quit, screenshot, startApp, waitForPage, waitForTerminalText } from "./support.mjs";

const HOST_NAME = "e2e sshd";

const menuItem = (driver, selector) => element(driver, `document.querySelector('.popup-menu ${selector}')`);
const tabCount = (driver) => driver.executeScript("return document.querySelectorAll('[role=tab][data-tab-id]').length");
const dialogTitle = (driver) => driver.executeScript("return document.querySelector('.modal .modal-title')?.textContent ?? null");
const paneState = (driver, paneId) => driver.executeScript("return window.__ombrelTest.pane(arguments[0])", paneId);
const paneAt = (driver, layoutPath) =>
  driver.executeScript(
    `const el = document.querySelector('.tab-panel:not([hidden]) [data-layout-path="${layoutPath}"]');
     return (el?.closest('[data-leaf-pane-id]') ?? el?.querySelector('[data-leaf-pane-id]'))?.dataset.leafPaneId ?? null`,
  );
const occurrences = (text, needle) => text.split(needle).length - 1;

async function waitForPane(driver, paneId, predicate, timeoutMs = 30_000) {
  let last = null;
  try {
    await driver.wait(async () => predicate((last = await paneState(driver, paneId)) ?? {}), timeoutMs);
  } catch (error) {
    throw new Error(`pane ${paneId} never matched; last seen: ${JSON.stringify(last)}`, { cause: error });
  }
  return last;
}

// Types into the pane's own terminal once its view is attached to the current channel.
async function typeInto(driver, paneId, line) {
  const input = await element(driver, `document.querySelector('.terminal-view[data-pane-id="${paneId}"] .xterm-helper-textarea')`);
  await input.sendKeys(line, Key.ENTER);
}

// Runs a command whose output differs from its echo, and waits until the answer is shown.
async function answers(driver, paneId, command, answer) {
  await typeInto(driver, paneId, command);
  return waitForTerminalText(driver, (text) => text.includes(answer), 15_000, paneId);
}

describe("SSH panes", () => {
  let sshd;
  let driver;
  const panes = {};
  before(async () => {
    // The host and its key go into the application's files before it starts.
    sshd = await startSshdHost({ hostId: "e2e-sshd", name: HOST_NAME });
    driver = await startApp();
    await driver.wait(() => driver.executeScript("return !document.getElementById('splash')"), 15_000);
    await (await driver.executeScript("return document.querySelector('.space-new')")).click();
    await driver.wait(async () => (await tabCount(driver)) === 0, 10_000);
  });
  after(async () => {
    await quit(driver);
    await sshd?.close();
  });

  test("a saved host opens from the new-page menu on a shell of that server", async () => {
    await (await driver.executeScript("return document.querySelector('.tab-new-menu')")).click();
    const entry = await element(
      driver,
      `[...document.querySelectorAll('.popup-menu .new-host')].find((e) => e.querySelector('.menu-label')?.textContent === ${JSON.stringify(HOST_NAME)})`,
    );
    await entry.click();
    await driver.wait(async () => (await tabCount(driver)) === 1, 10_000);
    panes.a = await paneAt(driver, "");
    const state = await waitForPane(driver, panes.a, (p) => p.status === "online" && p.backendId);
    assert.ok(state.sshSessionId);
    await answers(driver, panes.a, "echo $SSH_CONNECTION", `127.0.0.1 ${sshd.port}`);
  });

  test("a split onto the same host is a second channel on the same session", async () => {
    await clickFound(driver, "document.querySelector('.tab-panel:not([hidden]) [data-layout-path=\"\"] .pane-split')");
    await (await menuItem(driver, ".split-row")).click();
    await (await menuItem(driver, ".split-source.split-same")).click();
    await driver.wait(async () => (await paneAt(driver, "b")) !== null, 10_000);
    panes.b = await paneAt(driver, "b");
    const [a, b] = [await paneState(driver, panes.a), await waitForPane(driver, panes.b, (p) => p.status === "online" && p.backendId)];
    assert.equal(b.sshSessionId, a.sshSessionId);
    assert.notEqual(b.backendId, a.backendId);
    await answers(driver, panes.b, "echo split-$((6*7))", "split-42");
    await screenshot(driver, "ssh-split.png");
  });

  test("a dropped session shows the panes offline, and after the reconnection they take input again", async () => {
    const before = await paneState(driver, panes.a);
    await sshd.request("stop-listener");
    assert.ok((await sshd.request("kill-sessions")).killed > 0);
    for (const id of [panes.a, panes.b]) await waitForPane(driver, id, (p) => p.status === "offline" && !p.backendId);
    assert.equal(await driver.executeScript(`return document.querySelector('[data-leaf-pane-id="${panes.a}"] .pane-status')?.textContent`), "已断开");
    // The pane's view, rebuilt without a channel, shows why it has none.
    await waitForTerminalText(driver, (text) => text.includes("[连接失败]"), 15_000, panes.a);

    // Notices come and go in seconds: the page notes every one it shows.
    await driver.executeScript(`window.__toastsSeen = [];
      new MutationObserver(() => {
        for (const t of document.querySelectorAll('.toast-title')) if (!window.__toastsSeen.includes(t.textContent)) window.__toastsSeen.push(t.textContent);
      }).observe(document.body, { childList: true, subtree: true });`);
    await sshd.request("start-listener");
    for (const id of [panes.a, panes.b]) await waitForPane(driver, id, (p) => p.status === "online" && p.backendId, 60_000);
    const after = [await paneState(driver, panes.a), await paneState(driver, panes.b)];
    assert.notEqual(after[0].sshSessionId, before.sshSessionId);
    assert.equal(after[1].sshSessionId, after[0].sshSessionId);
    // Each new channel rebuilt its pane's view.
    assert.ok(after[0].generation > (before.generation ?? 0));
    assert.ok((await driver.executeScript("return window.__toastsSeen")).includes(`已重新连接到「${HOST_NAME}」`));
    await answers(driver, panes.a, "echo back-$((5+5))-a", "back-10-a");
    await answers(driver, panes.b, "echo back-$((5+5))-b", "back-10-b");
  });

  test("a reloaded page keeps its SSH and local panes on their backends, each earlier line once", async () => {
    // A local shell beside them, re-attached the same way.
    await clickFound(driver, `document.querySelector('[data-leaf-pane-id="${panes.b}"] .pane-split')`);
    await (await menuItem(driver, ".split-column")).click();
    await (await menuItem(driver, ".split-source.split-local")).click();
    await driver.wait(async () => (await paneAt(driver, "bb")) !== null, 10_000);
    panes.local = await paneAt(driver, "bb");
    await answers(driver, panes.local, "echo back-$((5+5))-local", "back-10-local");
    const ids = [panes.a, panes.b, panes.local];
    const backends = [];
    for (const id of ids) backends.push((await paneState(driver, id)).backendId);

    await driver.navigate().refresh();
    await waitForPage(driver);
    for (const [i, id] of ids.entries()) {
      const marker = `back-10-${["a", "b", "local"][i]}`;
      const text = await waitForTerminalText(driver, (t) => t.includes(marker), 15_000, id);
      assert.equal(occurrences(text, marker), 1, text);
      assert.equal((await paneState(driver, id)).backendId, backends[i]);
    }
    await answers(driver, panes.a, "echo reloaded-$((3*3))", "reloaded-9");
    assert.equal(occurrences(await answers(driver, panes.b, "echo reloaded-$((4*4))", "reloaded-16"), "back-10-b"), 1);
    await answers(driver, panes.local, "echo reloaded-$((5*5))", "reloaded-25");
  });

  test("quick connect logs in with a password, and closing its last pane disconnects it", async () => {
    const { user, password } = await sshd.request("add-user");
    const pages = await tabCount(driver);
    await (await driver.executeScript("return document.querySelector('.tab-new-menu')")).click();
    await (await menuItem(driver, ".new-quick")).click();
    await (await element(driver, "document.querySelector('.quick-target')")).sendKeys(`${user}@127.0.0.1:${sshd.port}`, Key.ENTER);
    await driver.wait(async () => (await dialogTitle(driver)) === `输入 ${user}@127.0.0.1:${sshd.port} 的密码`, 10_000);
    await (await element(driver, "document.activeElement?.type === 'password' && document.activeElement")).sendKeys(password, Key.ENTER);
    await driver.wait(async () => (await tabCount(driver)) === pages + 1, 10_000);
    const pane = await paneAt(driver, "");
    await waitForPane(driver, pane, (p) => p.status === "online" && p.backendId);
    await answers(driver, pane, "echo as-$(id -un)", `as-${user}`);
    assert.ok((await sshd.request(`user-processes ${user}`)).pids.length > 0);

    await (await driver.executeScript("return document.querySelector('[role=tab][aria-selected=true] .tab-close')")).click();
    // A shell without shell-integration marks cannot be confirmed idle: the close asks.
    await driver.wait(async () => (await dialogTitle(driver)) === "关闭标签", 10_000);
    await (await driver.executeScript("return document.querySelector('.modal button.danger')")).click();
    await driver.wait(async () => (await tabCount(driver)) === pages, 10_000);
    // The session ends, and with it everything the user ran there.
    await driver.wait(async () => (await sshd.request(`user-processes ${user}`)).pids.length === 0, 15_000);
  });
});
