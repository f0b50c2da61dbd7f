// The file view after a reconnect, in the real window against a private sshd on 127.0.0.1: the
// remote pane shows a folder, the folder is deleted on the host and the sessions are killed;
// once the file session is back the pane lands on "/" with the fallback notice.
import assert from "node:assert/strict";
import { mkdir, mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { click, element, openView } from "./editor_support.mjs";
import { openFolder, pane, waitForRemote } from "./file_view_support.mjs";
import { startSshdHost } from "./sshd_host.mjs";
import { quit, screenshot, startApp } from "./support.mjs";

describe("file view reconnect", () => {
  let sshd;
  let driver;
  let scratch;

  before(async () => {
    scratch = await mkdtemp(path.join(tmpdir(), "ombrel-e2e-reconnect-"));
    await mkdir(path.join(scratch, "gone"));
    sshd = await startSshdHost({ hostId: "e2e-files-reconnect", name: "reconnect host" });
    driver = await startApp();
    await driver.wait(() => driver.executeScript("return !document.getElementById('splash')"), 60_000);
    await openView(driver, "files");
    await waitForRemote(driver, "e2e-files-reconnect");
  });
  after(async () => {
    await quit(driver);
    await sshd?.close();
    await rm(scratch, { recursive: true, force: true });
  });

  test("falls back to / with a notice when the folder is gone after a reconnect", async () => {
    const folder = path.join(scratch, "gone");
    await openFolder(driver, "remote", folder);
    // Notices go after a few seconds, which a loaded machine can spend between two polls.
    await driver.executeScript(`
      window.__seenNotices = [];
      new MutationObserver(() => {
        for (const t of document.querySelectorAll('.toast')) if (!window.__seenNotices.includes(t.innerText)) window.__seenNotices.push(t.innerText);
      }).observe(document.body, { subtree: true, childList: true, characterData: true });`);
    const noticeSeen = (text) => driver.executeScript("return window.__seenNotices.some((n) => n.includes(arguments[0]))", text);
    await rm(folder, { recursive: true, force: true });
    await sshd.request("kill-sessions");
    // The core may reconnect the file session by itself; otherwise the view's button does.
    try {
      await driver.wait(async () => {
        if (await noticeSeen("远程目录已回退到根目录")) return true;
        if (await driver.executeScript("return !!document.querySelector('.file-transfer-view [data-action=\"connect\"]')")) {
          await click(driver, '.file-transfer-view [data-action="connect"]').catch(() => {});
        }
        return false;
      }, 120_000, "waiting for the fallback notice");
    } catch (error) {
      await screenshot(driver, "file-view-reconnect-failed.png");
      throw error;
    }
    assert.ok(await noticeSeen(`重连后无法访问 ${folder}，已尝试加载 /。`), JSON.stringify(await driver.executeScript("return window.__seenNotices")));
    await element(driver, `document.querySelector(${JSON.stringify(pane("remote"))}).dataset.folder === "/"`, 30_000);
    await screenshot(driver, "file-view-fallback.png");
  });
});
