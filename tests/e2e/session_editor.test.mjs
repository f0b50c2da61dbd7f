// The session editor and the keys page in the real window, against a private sshd on
// 127.0.0.1: a host made in the editor with agent authentication connects after its host key
// is accepted, the key is then listed on the keys page and removed there, a port change of
// the connected host asks first, stores nothing when cancelled and reconnects when confirmed,
// and a password stored in the vault from the editor logs a local user in.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { answerModal, bodyHas, click, clickFound, createHost, element, freePort, gone, openHost, openSettingsPage, openView, run, say, storedHost, typeInto } from "./editor_support.mjs";
import { startKeyring } from "./keyring.mjs";
import { startSshdHost } from "./sshd_host.mjs";
import { quit, screenshot, startApp } from "./support.mjs";

const HOST_NAME = "e2e editor host";
const knownHostEntry = (port) => `[...document.querySelectorAll('.known-host')].find((e) => e.querySelector('span')?.textContent === '127.0.0.1:${port}')`;

async function removeTrustedKey(driver, port) {
  await openSettingsPage(driver, "keys");
  // Clicked from the page: the list may be drawn again between finding and clicking.
  await element(driver, `(() => { const entry = ${knownHostEntry(port)}; entry?.querySelector('button').click(); return !!entry; })()`, 15_000);
  await answerModal(driver, "删除");
  await gone(driver, knownHostEntry(port));
}

const acceptHostKey = async (driver, port) => {
  await element(driver, "document.querySelector('.modal .modal-buttons button.primary')", 30_000);
  assert.match(await driver.executeScript("return document.querySelector('.modal').innerText"), new RegExp(`127\\.0\\.0\\.1[^]*${port}`));
  await clickFound(driver, "document.querySelector('.modal .modal-buttons button.primary')");
};

describe("session editor", () => {
  let sshd;
  let driver;
  let secondPort;
  let hostId;
  let keyring;
  let vaultHostId;
  before(async () => {
    keyring = await startKeyring();
    secondPort = await freePort();
    // A saved host only for its server and its login key; the host under test is made in the editor.
    sshd = await startSshdHost({ hostId: "e2e-editor-anchor", name: "anchor", sshdConfig: [`Port ${secondPort}`] });
    await run("ssh-add", [sshd.host.auth.keyPath]);
    driver = await startApp();
    await driver.wait(() => driver.executeScript("return !document.getElementById('splash')"), 15_000);
  });
  after(async () => {
    await quit(driver);
    // The files after this one start without the host made here.
    for (const id of [hostId, vaultHostId]) if (id) await sshd?.request(`forget-host ${id}`);
    await sshd?.close();
    await run("ssh-add", ["-D"]).catch(() => {});
    await keyring?.close();
  });

  test("a host made in the editor with agent authentication connects after its key is accepted", async () => {
    // The helper trusted the server's key ahead; the keys page takes that away, so the first
    // connection asks.
    await removeTrustedKey(driver, sshd.port);
    const card = await createHost(driver, { name: HOST_NAME, port: sshd.port, username: sshd.user, authType: "agent" }, () => screenshot(driver, "session-editor.png"));
    hostId = await card.getAttribute("data-host-id");
    const pane = await openHost(driver, hostId, () => acceptHostKey(driver, sshd.port));
    await say(driver, pane, "echo editor-$((6*7))", "editor-42");

    const stored = await driver.wait(() => storedHost(driver, hostId), 10_000);
    assert.deepEqual([stored.name, stored.host, stored.port, stored.auth], [HOST_NAME, "127.0.0.1", sshd.port, { type: "agent" }]);

    // Accepting the key trusted it: the keys page lists it, and removes it again.
    await openSettingsPage(driver, "keys");
    await element(driver, knownHostEntry(sshd.port), 15_000);
    await screenshot(driver, "settings-keys.png");
    await removeTrustedKey(driver, sshd.port);
    await openSettingsPage(driver, "network");
    await element(driver, "document.querySelector('.network-page .system-proxy-state')");
    await screenshot(driver, "settings-network.png");
  });

  test("a port change of the connected host asks first; cancelling stores nothing, confirming reconnects", async () => {
    assert.ok(hostId, "the host of the first test");
    await openView(driver, "connections");
    await clickFound(driver, `document.querySelector('.connection-center .host-card[data-host-id="${hostId}"] .host-edit')`);
    await typeInto(driver, '.session-editor input[name="port"]', secondPort);
    await click(driver, '.session-editor [data-action="save"]');
    await bodyHas(driver, "保存连接配置并重连？", 10_000);
    assert.match(await driver.executeScript("return document.querySelector('.modal-body').innerText"), /终端窗格 1 个/);
    await answerModal(driver, "取消");
    await gone(driver, "document.querySelector('.modal')");
    assert.ok(await driver.executeScript("return document.querySelector('.session-editor') !== null"));
    // A stored change is written within a second; the port is still the old one after that.
    await driver.sleep(1500);
    assert.equal((await storedHost(driver, hostId)).port, sshd.port);

    await click(driver, '.session-editor [data-action="save"]');
    await answerModal(driver, "保存并重连");
    // Nobody trusted the key at the new address yet: the prompt comes again.
    await acceptHostKey(driver, secondPort);
    await bodyHas(driver, "连接已恢复", 60_000);
    await driver.wait(async () => (await storedHost(driver, hostId))?.port === secondPort, 10_000);
  });

  test("a password stored in the vault from the editor logs its user in", async () => {
    const { user, password } = await sshd.request("add-user");
    // The second port's key was trusted by the reconnect above: no prompt comes. Its notice
    // would cover the editor's save button.
    await driver.executeScript("document.querySelectorAll('.toast-close').forEach((b) => b.click())");
    const card = await createHost(driver, { name: "e2e vault host", port: secondPort, username: user, authType: "password" }, async () => {
      await click(driver, '.session-editor [data-action="store-secret"]');
      await typeInto(driver, ".modal .prompt-field input", password);
      await answerModal(driver, "确定");
      await element(driver, "document.querySelector('.session-editor .secret-id')", 30_000);
    });
    vaultHostId = await card.getAttribute("data-host-id");
    // The settings are written within a second of the change.
    const stored = await driver.wait(() => storedHost(driver, vaultHostId), 10_000);
    assert.equal(stored.auth.type, "password");
    assert.ok(!JSON.stringify(stored).includes(password), "the password itself is never stored in the settings");
    const pane = await openHost(driver, vaultHostId);
    await say(driver, pane, "echo who=$(id -un)", `who=${user}`);
  });
});
