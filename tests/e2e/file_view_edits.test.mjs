// Remote edit copies and per-file results in the real window against a private sshd on
// 127.0.0.1 that logs in as a throw-away user, so that a file the test locks away from that
// user fails on the server side: the built-in editor of a remote edit copy saved with Ctrl+S,
// and a folder download that failed on one file, retried from the dock's results. Every
// check reads the disk (the sshd is local).
import assert from "node:assert/strict";
import { randomBytes } from "node:crypto";
import { chmod, mkdir, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { Key } from "selenium-webdriver";

import { click, clickFound, element, gone, openView, typeInto } from "./editor_support.mjs";
import { startSshdHost } from "./sshd_host.mjs";
import { quit, screenshot, startApp, withFound } from "./support.mjs";
import { openFolder, row, sha256, waitForContent, waitForRemote } from "./file_view_support.mjs";

const HOST_ID = "e2e-file-edits";
const transferRow = (name) => `[...document.querySelectorAll('.transfer-dock [data-transfer-id]')].find((r) => r.querySelector('.transfer-name')?.textContent.startsWith(${JSON.stringify(name)}))`;
const taskOf = (name) => `(${transferRow(name)})?.closest('.transfer-task')`;

async function rowMenu(driver, side, file, action) {
  await clickFound(driver, `(${row(side, file)})?.querySelector('.file-row-menu')`, 30_000);
  await click(driver, `.popup-menu [data-action="${action}"]`);
}

async function openDock(driver) {
  if (await driver.executeScript("return document.querySelector('.transfer-dock')?.dataset.open !== 'true'")) await click(driver, '.transfer-dock [data-action="toggle-dock"]');
}

describe("file view edit copies and results", () => {
  let sshd;
  let driver;
  let scratch;
  let remote;
  let local;
  const bytes = { a: randomBytes(64 * 1024), locked: randomBytes(32 * 1024) };

  before(async () => {
    scratch = await mkdtemp(path.join(tmpdir(), "ombrel-e2e-file-edits-"));
    remote = path.join(scratch, "remote");
    local = path.join(scratch, "local");
    await mkdir(path.join(remote, "site"), { recursive: true });
    await mkdir(local);
    await writeFile(path.join(remote, "notes.txt"), "first line\n");
    await writeFile(path.join(remote, "site", "a.bin"), bytes.a);
    await writeFile(path.join(remote, "site", "locked.bin"), bytes.locked);
    // The throw-away user reaches the remote folder, writes into it and reads its files;
    // locked.bin it cannot read until the retry.
    await chmod(scratch, 0o755);
    await chmod(remote, 0o777);
    await chmod(path.join(remote, "notes.txt"), 0o666);
    await chmod(path.join(remote, "site", "locked.bin"), 0o000);
    sshd = await startSshdHost({ hostId: HOST_ID, name: "dialogs host", throwawayLogin: true });
    driver = await startApp();
    await driver.wait(() => driver.executeScript("return !document.getElementById('splash')"), 60_000);
    await openView(driver, "files");
    await element(driver, "document.querySelector('.file-transfer-view')");
    await waitForRemote(driver, HOST_ID);
    await openFolder(driver, "remote", remote);
    await openFolder(driver, "local", local);
  });
  after(async () => {
    await quit(driver);
    await sshd?.close();
    await rm(scratch, { recursive: true, force: true });
  });

  test("the built-in editor of a remote edit copy saves the new text to the server with Ctrl+S", async () => {
    const notes = path.join(remote, "notes.txt");
    const editor = ".edit-copy-editor textarea[name=\"draft-text\"]";
    await rowMenu(driver, "remote", notes, "edit");
    await element(driver, `document.querySelector(${JSON.stringify(editor)})?.value === "first line\\n"`, 60_000);
    await typeInto(driver, editor, "changed on the desktop\n");
    await withFound(driver, `document.querySelector(${JSON.stringify(editor)})`, async (field) => {
      await field.click();
      await driver.actions().keyDown(Key.CONTROL).sendKeys("s").keyUp(Key.CONTROL).perform();
    });
    await waitForContent(notes, sha256(Buffer.from("changed on the desktop\n")));
    await screenshot(driver, "edit-copy-saved.png");
    // Everything is on the server, so closing asks nothing.
    await click(driver, '.edit-copy-editor [data-action="close-draft"]');
    await gone(driver, "document.querySelector('.edit-copy-editor')", 30_000);
    assert.equal(await driver.executeScript("return document.querySelector('.modal') === null"), true);
  });

  test("a folder download that failed on one file retries that file from the dock's results", async () => {
    const site = path.join(remote, "site");
    await rowMenu(driver, "remote", site, "transfer");
    await openDock(driver);
    await element(driver, `(${transferRow("site")})?.dataset.state === "error"`, 120_000);
    await waitForContent(path.join(local, "site", "a.bin"), sha256(bytes.a));
    await clickFound(driver, `(${taskOf("site")})?.querySelector('[data-action="results"]')`, 30_000);
    const failed = `(${taskOf("site")})?.querySelector(${JSON.stringify(`[data-result-path="${path.join(site, "locked.bin")}"]`)})`;
    assert.equal(await element(driver, `(${failed})?.dataset.outcome`, 30_000), "failed");
    await screenshot(driver, "transfer-results-failed.png");

    await chmod(path.join(site, "locked.bin"), 0o644);
    await clickFound(driver, `(${failed})?.querySelector('[data-action="retry-path"]')`);
    await waitForContent(path.join(local, "site", "locked.bin"), sha256(bytes.locked));
    await element(driver, `(${failed})?.querySelector('[data-retry-state]')?.dataset.retryState === "done"`, 60_000);
    assert.equal(sha256(await readFile(path.join(local, "site", "a.bin"))), sha256(bytes.a));
  });
});
