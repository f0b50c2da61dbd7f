// The proxy page in the real window: making a SOCKS profile the global proxy asks to
// reconnect the connected host, and "重连" brings its shell back through microsocks, whose
// outgoing address (127.0.0.2) the server then names as the client; a system proxy change
// pushed by the core changes the page's state line.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { readFile, writeFile } from "node:fs/promises";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { answerModal, bodyHas, choose, click, element, gone, freePort, openSettingsPage, openHost, openView, say, typeInto } from "./editor_support.mjs";
import { startSshdHost } from "./sshd_host.mjs";
import { invoke, quit, screenshot, startApp, terminalText } from "./support.mjs";

const HOST_ID = "e2e-proxy-host";

describe("proxy settings", () => {
  let sshd;
  let socks;
  let socksPort;
  let driver;
  before(async () => {
    socksPort = await freePort();
    socks = spawn("microsocks", ["-i", "127.0.0.1", "-p", String(socksPort), "-b", "127.0.0.2"], { stdio: "ignore" });
    sshd = await startSshdHost({ hostId: HOST_ID, name: "proxied" });
    driver = await startApp();
    await driver.wait(() => driver.executeScript("return !document.getElementById('splash')"), 15_000);
  });
  after(async () => {
    await quit(driver);
    // Later files of the run connect directly: the stored global proxy goes with this file.
    const file = path.join(process.env.XDG_DATA_HOME, "cn.brightfen.ombrel", "config.json");
    const stored = JSON.parse(await readFile(file, "utf8"));
    stored.settings = { ...stored.settings, globalProxyMode: "off", globalProxyProfileId: null, proxyProfiles: [] };
    await writeFile(file, JSON.stringify(stored));
    await sshd?.close();
    socks?.kill("SIGTERM");
  });

  test("a new global SOCKS proxy reconnects the connected host through it", async () => {
    await openView(driver, "connections");
    const pane = await openHost(driver, HOST_ID);
    await say(driver, pane, "echo from=${SSH_CONNECTION%% *}", "from=127.0.0.1");

    await openSettingsPage(driver, "network");
    await click(driver, '.network-page [data-action="new-proxy"]');
    await typeInto(driver, '.proxy-profile-form input[name="proxyName"]', "local socks");
    await choose(driver, '.proxy-profile-form select[name="proxyKind"]', "socks5");
    await typeInto(driver, '.proxy-profile-form input[name="proxyHost"]', "127.0.0.1");
    await typeInto(driver, '.proxy-profile-form input[name="proxyPort"]', socksPort);
    await click(driver, '.proxy-profile-form [data-action="proxy-save"]');
    await element(driver, "document.querySelector('.network-page .proxy-profile')");
    await choose(driver, '.network-page select[name="globalProxyMode"]', "profile");

    await bodyHas(driver, "代理设置已变更", 15_000);
    assert.ok(await driver.executeScript(`return !!document.querySelector('.proxy-reconnect input[data-host-id="${HOST_ID}"]:checked')`));
    await screenshot(driver, "proxy-reconnect.png");
    await answerModal(driver, "重连");
    // Back to the pane's tab (the full view lies over the tab strip, so the page clicks it).
    await gone(driver, "document.querySelector('.modal')");
    await driver.executeScript("document.querySelector('[role=tab][data-tab-id]').click()");
    // The pane's shell comes back on the new connection; until it does, the question goes to
    // the old shell or nowhere, so it is asked again.
    await driver.wait(async () => {
      await say(driver, pane, "echo via=${SSH_CONNECTION%% *}", "via=").catch(() => {});
      return (await terminalText(driver, pane))?.includes("via=127.0.0.2");
    }, 90_000);
  });

  test("a pushed system proxy change shows on the page", async () => {
    await openSettingsPage(driver, "network");
    const state = "document.querySelector('.network-page .system-proxy-state')?.textContent";
    assert.equal(await element(driver, state), "未启用");
    const snapshot = { http: { host: "10.9.8.7", port: 3128 }, https: null, socks: null, enabled: true };
    assert.deepEqual(await invoke(driver, "test_emit", { name: "system-proxy-changed", payload: snapshot }), { ok: true });
    await driver.wait(async () => (await driver.executeScript(`return ${state}`))?.includes("10.9.8.7:3128"), 15_000);
  });
});
