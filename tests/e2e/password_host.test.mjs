// A password host as a new user meets it, against a private sshd on 127.0.0.1 and a local
// account with a password: saved first without a password, its connection fails and names
// the session config; the page's menu leads there, the password typed into the editor's own
// field goes to the vault, the host reconnects and logs in, and the vault page lists the
// stored password by its host without ever showing it.
import assert from "node:assert/strict";
import { readdir, readFile } from "node:fs/promises";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { Key } from "selenium-webdriver";

import { answerModal, click, clickFound, createHost, element, openSettingsPage, openView, shownPane, storedDocument, storedHost, typeInto } from "./editor_support.mjs";
import { startKeyring } from "./keyring.mjs";
import { startSshdHost } from "./sshd_host.mjs";
import { quit, screenshot, startApp, waitForTerminalText } from "./support.mjs";

const HOST_NAME = "e2e password host";
const MISSING = "密码未保存在保险箱中，请在会话配置中重新设置";
// The files of the run's data and state folders, and its standard error, that contain `text`.
async function filesHolding(text) {
  const scratch = process.env.OMBREL_E2E_SCRATCH;
  assert.ok(scratch, "run.sh gives the run's scratch folder");
  const files = [path.join(scratch, "stderr.log")];
  for (const folder of ["data", "state"])
    for (const entry of await readdir(path.join(scratch, folder), { recursive: true, withFileTypes: true }))
      if (entry.isFile()) files.push(path.join(entry.parentPath ?? entry.path, entry.name));
  const holding = [];
  for (const file of files) if ((await readFile(file).catch(() => Buffer.alloc(0))).includes(text)) holding.push(file);
  return holding;
}

const SHOWN_PANE = "document.querySelector('.tab-panel:not([hidden]) [data-leaf-pane-id]')?.dataset.leafPaneId";

describe("a password host", () => {
  let sshd;
  let driver;
  let keyring;
  let hostId;
  before(async () => {
    keyring = await startKeyring();
    // A saved host only for its server; the host under test is made in the editor.
    sshd = await startSshdHost({ hostId: "e2e-password-anchor", name: "anchor" });
    driver = await startApp();
    await driver.wait(() => driver.executeScript("return !document.getElementById('splash')"), 15_000);
  });
  after(async () => {
    await quit(driver);
    if (hostId) await sshd?.request(`forget-host ${hostId}`);
    await sshd?.close();
    await keyring?.close();
  });

  test("saved without a password, it is given one through the page's session config and logs in", async () => {
    const { user, password } = await sshd.request("add-user");
    const card = await createHost(driver, { name: HOST_NAME, port: sshd.port, username: user, authType: "password" }, async () => {
      await element(driver, "document.querySelector('.session-editor input[name=\"password\"][type=\"password\"]')");
      await screenshot(driver, "password-host-editor.png");
    });
    hostId = await card.getAttribute("data-host-id");

    // Without a password the connection fails and says where to set one.
    await driver.executeScript("arguments[0].focus()", card);
    await driver.actions().sendKeys(Key.ENTER).perform();
    const pane = await element(driver, SHOWN_PANE, 30_000);
    await waitForTerminalText(driver, (text) => text.includes(MISSING), 30_000, pane);

    // The page's menu has that session config by name.
    const tab = await element(driver, "document.querySelector('.tab.active')");
    await driver.actions().contextClick(tab).perform();
    await clickFound(driver, `[...document.querySelectorAll('.popup-menu .session-config')].find((e) => e.textContent === ${JSON.stringify(`会话配置：${HOST_NAME}`)})`);
    await element(driver, "document.querySelector('.session-editor')");
    await typeInto(driver, '.session-editor input[name="password"]', password);
    await click(driver, '.session-editor [data-action="save"]');
    // The failed pane still counts as the host's: saving asks before it reconnects.
    await answerModal(driver, "保存并重连");
    // A command without shifted characters: after the menu's right click, the driver typed
    // them unshifted here ("$(" came out as "49").
    const online = await shownPane(driver);
    const input = await element(driver, `document.querySelector('.terminal-view[data-pane-id="${online}"] .xterm-helper-textarea')`);
    await input.sendKeys("id -un", Key.ENTER);
    await waitForTerminalText(driver, (text) => text.split("\n").some((line) => line.trim() === user), 20_000, online);

    // The settings are written within a second of the change.
    const stored = await driver.wait(async () => {
      const host = await storedHost(driver, hostId);
      return /^password-/.test(host?.auth.passwordId ?? "") && host;
    }, 10_000);
    assert.ok(!JSON.stringify(await storedDocument(driver)).includes(password), "the password itself is never in the settings");
    assert.ok((await filesHolding(HOST_NAME)).length > 0, "the search reaches the settings file");
    assert.deepEqual(await filesHolding(password), [], "no log or data file holds the password");

    // The vault page lists the stored password by its host, and never shows it.
    await openSettingsPage(driver, "keys");
    const row = `document.querySelector('.vault .host-secret[data-vault-id="${stored.auth.passwordId}"]')`;
    await element(driver, row, 15_000);
    assert.match(await driver.executeScript(`return ${row}.innerText`), new RegExp(`${HOST_NAME}[^]*主机登录密码`));
    assert.equal(await driver.executeScript(`return ${row}.querySelector('.secret-missing')`), null);
    assert.ok(!(await driver.executeScript("return document.body.innerText")).includes(password), "the page never shows the password");
    await screenshot(driver, "password-host-vault.png");
    await openView(driver, "connections");
  });
});
