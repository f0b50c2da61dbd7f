// The connection center's import of the user's SSH configuration in the real window: the
// dialog lists each Host entry with its target, wildcard patterns cannot be chosen, and the
// chosen entries become saved hosts tagged "imported", a ProxyJump naming another imported
// entry becoming a one-hop jump chain.
import assert from "node:assert/strict";
import { mkdir, readFile, writeFile } from "node:fs/promises";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { click, element, openView, storedDocument } from "./editor_support.mjs";
import { quit, screenshot, startApp } from "./support.mjs";

const CONFIG = `# written by the test
Host web1 web-one
  HostName 10.20.0.5
  User deploy
  Port 2222

Host *.internal
  User ops

Host inner
  HostName 10.20.0.6
  ProxyJump web1
`;

const row = (alias) => `document.querySelector('.ssh-import-list [data-import-alias="${alias}"]')`;

describe("SSH configuration import", () => {
  let driver;
  before(async () => {
    const ssh = path.join(process.env.HOME, ".ssh");
    await mkdir(ssh, { recursive: true, mode: 0o700 });
    await writeFile(path.join(ssh, "config"), CONFIG, { mode: 0o600 });
    driver = await startApp();
    await driver.wait(() => driver.executeScript("return !document.getElementById('splash')"), 15_000);
  });
  after(async () => {
    await quit(driver);
    // Later files of the run start without the imported hosts.
    const file = path.join(process.env.XDG_DATA_HOME, "cn.brightfen.ombrel", "config.json");
    const stored = JSON.parse(await readFile(file, "utf8"));
    stored.hosts.hosts = stored.hosts.hosts.filter((h) => !h.tags?.includes("imported"));
    await writeFile(file, JSON.stringify(stored));
  });

  test("chosen entries become saved hosts, a wildcard entry cannot be chosen", async () => {
    await openView(driver, "connections");
    await click(driver, '.connection-center [data-action="import-ssh-config"]');
    await element(driver, row("inner"), 15_000);
    assert.match(await element(driver, `${row("web1")}?.querySelector('.ssh-import-target')?.textContent`), /^deploy@10\.20\.0\.5:2222/);
    assert.equal(await driver.executeScript(`return ${row("*.internal")}?.querySelector('input').disabled`), true);
    await screenshot(driver, "ssh-import.png");
    await click(driver, ".ssh-import-run");

    const imported = await driver.wait(async () => {
      const hosts = (await storedDocument(driver)).hosts?.hosts ?? [];
      return hosts.length === 2 ? hosts : null;
    }, 15_000);
    const web = imported.find((h) => h.host === "10.20.0.5");
    const inner = imported.find((h) => h.host === "10.20.0.6");
    assert.deepEqual([web?.name, web?.username, web?.port, web?.tags, web?.auth], ["web1", "deploy", 2222, ["imported"], { type: "agent" }]);
    assert.deepEqual(inner?.jumpChain, [web.id]);
  });
});
