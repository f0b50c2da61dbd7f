// The file transfer view in the real window against a private sshd on 127.0.0.1 (a saved host
// with key login, logging in as the user running the tests, so that both panes see the same
// disk): browsing into a remote folder, an upload and a download by double-click checked by
// SHA-256, pausing and resuming a rate-limited upload from the dock, a name conflict answered
// by rename, and a deletion with its running notice.
import assert from "node:assert/strict";
import { randomBytes } from "node:crypto";
import { mkdir, mkdtemp, readFile, rm, stat, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { answerModal, bodyHas, click, clickFound, element, openView } from "./editor_support.mjs";
import { startSshdHost } from "./sshd_host.mjs";
import { invoke, quit, screenshot, startApp } from "./support.mjs";
import { doubleClick, openFolder, pane, row, sha256, waitForContent, waitForRemote } from "./file_view_support.mjs";

const HOST_ID = "e2e-files";
const transferRow = (name) => `[...document.querySelectorAll('.transfer-dock [data-transfer-id]')].find((r) => r.querySelector('.transfer-name')?.textContent.startsWith(${JSON.stringify(name)}))`;
const transferState = (name, state) => `(${transferRow(name)})?.dataset.state === ${JSON.stringify(state)}`;

async function openDock(driver) {
  if (await driver.executeScript("return document.querySelector('.transfer-dock')?.dataset.open !== 'true'")) await click(driver, '.transfer-dock [data-action="toggle-dock"]');
}

describe("file transfer view", () => {
  let sshd;
  let driver;
  let scratch;
  let remote;
  let local;
  const bytes = { upload: randomBytes(200 * 1024), download: randomBytes(300 * 1024), big: randomBytes(3 * 1024 * 1024) };

  before(async () => {
    scratch = await mkdtemp(path.join(tmpdir(), "ombrel-e2e-files-"));
    remote = path.join(scratch, "remote");
    local = path.join(scratch, "local");
    await mkdir(path.join(remote, "sub", "trash"), { recursive: true });
    await mkdir(local);
    await writeFile(path.join(local, "upload.bin"), bytes.upload);
    await writeFile(path.join(local, "big.bin"), bytes.big);
    await writeFile(path.join(remote, "sub", "download.bin"), bytes.download);
    for (let i = 0; i < 40; i++) await writeFile(path.join(remote, "sub", "trash", `f${i}.txt`), `file ${i}\n`);
    sshd = await startSshdHost({ hostId: HOST_ID, name: "files host" });
    driver = await startApp();
    await driver.wait(() => driver.executeScript("return !document.getElementById('splash')"), 60_000);
    await openView(driver, "files");
    await element(driver, "document.querySelector('.file-transfer-view')");
    await waitForRemote(driver, HOST_ID);
  });
  after(async () => {
    await quit(driver);
    await sshd?.close();
    await rm(scratch, { recursive: true, force: true });
  });

  test("browses into a remote folder, uploads and downloads by double-click", async () => {
    await openFolder(driver, "remote", remote);
    await doubleClick(driver, row("remote", path.join(remote, "sub")));
    await element(driver, `document.querySelector(${JSON.stringify(pane("remote"))}).dataset.folder === ${JSON.stringify(path.join(remote, "sub"))}`, 30_000);
    await element(driver, row("remote", path.join(remote, "sub", "download.bin")), 30_000);
    await openFolder(driver, "local", local);

    // Each finished transfer lists its result in the pane it went into; the next double-click
    // waits for that, so that the reload cannot swap the row between its two clicks.
    await doubleClick(driver, row("local", path.join(local, "upload.bin")));
    await waitForContent(path.join(remote, "sub", "upload.bin"), sha256(bytes.upload));
    await element(driver, row("remote", path.join(remote, "sub", "upload.bin")), 30_000);
    await doubleClick(driver, row("remote", path.join(remote, "sub", "download.bin")));
    await waitForContent(path.join(local, "download.bin"), sha256(bytes.download));
    await element(driver, row("local", path.join(local, "download.bin")), 30_000);

    await openDock(driver);
    await element(driver, transferState("upload.bin", "done"), 30_000);
    await element(driver, transferState("download.bin", "done"), 30_000);
    await screenshot(driver, "file-transfer-view.png");
  });

  // At 192 KiB/s the 3 MiB file needs 16 s, so it is still running when paused and again
  // after the resume, however slow the machine is; the limit stays until it is seen running.
  test("pauses and resumes a rate-limited upload from the dock", async () => {
    const limits = (await invoke(driver, "transfer_limits")).ok;
    assert.ok(limits && typeof limits === "object", "transfer_limits answers the limits in force");
    const limited = await invoke(driver, "transfer_limits", { limits: { ...limits, bytesPerSecond: 192 * 1024 } });
    assert.equal(limited.ok?.bytesPerSecond, 192 * 1024, JSON.stringify(limited));
    try {
      await doubleClick(driver, row("local", path.join(local, "big.bin")));
      await openDock(driver);
      await element(driver, transferState("big.bin", "running"), 30_000);
      await clickFound(driver, `(${transferRow("big.bin")})?.querySelector('[data-action="pause"]')`, 30_000);
      await element(driver, transferState("big.bin", "paused"), 30_000);
      await screenshot(driver, "transfer-dock-paused.png");
      const whilePaused = await driver.executeScript(`const r = ${transferRow("big.bin")}; return r.querySelector('progress').value;`);
      assert.ok(whilePaused < 100, `the paused upload had not finished: ${whilePaused}%`);
      await clickFound(driver, `(${transferRow("big.bin")})?.querySelector('[data-action="resume"]')`, 30_000);
      await element(driver, transferState("big.bin", "running"), 30_000);
    } finally {
      await invoke(driver, "transfer_limits", { limits });
    }
    await waitForContent(path.join(remote, "sub", "big.bin"), sha256(bytes.big));
    await element(driver, transferState("big.bin", "done"), 30_000);
  });

  test("a name taken on the remote side is answered by rename", async () => {
    await doubleClick(driver, row("local", path.join(local, "upload.bin")));
    await element(driver, "document.querySelector('.modal .conflict-question')", 30_000);
    assert.equal(await driver.executeScript("return document.querySelector('.modal-title').textContent"), "文件冲突");
    await bodyHas(driver, "远程已存在同名文件「upload.bin」。如何处理？", 10_000);
    await answerModal(driver, "重命名");
    await waitForContent(path.join(remote, "sub", "upload (1).bin"), sha256(bytes.upload));
    assert.equal(sha256(await readFile(path.join(remote, "sub", "upload.bin"))), sha256(bytes.upload));
  });

  test("deletes a remote folder with a running notice", async () => {
    await driver.executeScript(`
      window.__seenNotices = [];
      new MutationObserver(() => {
        for (const t of document.querySelectorAll('.toast')) {
          const seen = t.querySelector('.toast-title')?.textContent + (t.querySelector('.toast-progress') ? ' [progress]' : '');
          if (!window.__seenNotices.includes(seen)) window.__seenNotices.push(seen);
        }
      }).observe(document.body, { subtree: true, childList: true, characterData: true });`);
    const trash = path.join(remote, "sub", "trash");
    await clickFound(driver, `(${row("remote", trash)})?.querySelector('.file-row-menu')`);
    await click(driver, '.popup-menu [data-action="delete"]');
    assert.equal(await element(driver, "document.querySelector('.modal-title')?.textContent"), "确定删除选中的 1 个项目？");
    await answerModal(driver, "删除");
    await bodyHas(driver, "已删除「trash」", 60_000);
    await assert.rejects(stat(trash), { code: "ENOENT" });
    const seen = await driver.executeScript("return window.__seenNotices");
    assert.ok(seen.includes("正在删除 1 项… [progress]"), `notices seen: ${JSON.stringify(seen)}`);
    await element(driver, `!${row("remote", trash)}`, 30_000);
  });
});
