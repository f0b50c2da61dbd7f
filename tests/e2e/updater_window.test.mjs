// The update page in the real window against an HTTPS update server on 127.0.0.1 with a
// throw-away authority: "立即检查" opens the install dialog for the offered version with its
// release notes (fetched by the page, sanitised), and installing into a build that is not an
// installed copy fails with its reason in the dialog.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import path from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import { after, before, describe, test } from "node:test";

import { click, element, openSettingsPage } from "./editor_support.mjs";
import { quit, screenshot, startApp } from "./support.mjs";

const script = path.join(path.dirname(fileURLToPath(import.meta.url)), "update_server.py");
const dialog = "document.querySelector('.update-install-dialog')";

async function startUpdateServer() {
  const child = spawn("python3", [script], { stdio: ["pipe", "pipe", "inherit"] });
  const lines = createInterface({ input: child.stdout })[Symbol.asyncIterator]();
  const exited = new Promise((resolve) => child.once("exit", resolve));
  const first = await Promise.race([lines.next(), exited.then(() => ({ done: true }))]);
  if (first.done) throw new Error("update_server.py ended before it started");
  return { ...JSON.parse(first.value), close: async () => (child.stdin.end(), await exited) };
}

describe("updates in the window", () => {
  let server;
  let driver;
  before(async () => {
    server = await startUpdateServer();
    driver = await startApp({
      args: [`--update-endpoint=${server.manifest}`, `--update-ca-file=${server.caFile}`, `--package-key=${server.publicKey}`],
      // The page's own request for the release notes meets the test server's throw-away authority.
      capabilities: { acceptInsecureCerts: true },
    });
    await driver.wait(() => driver.executeScript("return !document.getElementById('splash')"), 15_000);
    await driver.executeScript("window.__ombrelTest.setUpdateEndpoint(arguments[0])", server.manifest);
  });
  after(async () => {
    await quit(driver);
    await server?.close();
  });

  test("a check offers the new version with its sanitised notes, and a failed install says why", async () => {
    await openSettingsPage(driver, "update");
    await click(driver, '.update-page button[name="checkNow"]');
    await element(driver, dialog, 60_000);
    assert.equal(await element(driver, `${dialog}?.querySelector('.modal-title')?.textContent`), "更新到 v0.9.0");
    const notes = await element(driver, `${dialog}?.querySelector('.release-notes-list')?.innerHTML`, 30_000);
    assert.match(notes, /文件传输支持断点续传/);
    assert.doesNotMatch(notes, /onerror|<script/i);
    assert.notEqual(await driver.getTitle(), "pwned");
    await screenshot(driver, "update-dialog.png");

    await click(driver, ".update-install-dialog .modal-buttons button.primary");
    const failure = await element(driver, `${dialog}?.querySelector('.update-done.failed')?.textContent`, 120_000);
    assert.match(failure, /^安装失败：./);
  });
});
