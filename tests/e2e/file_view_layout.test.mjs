// The file transfer view's layout in the real window at the window's first size and a larger
// one, against a private sshd on 127.0.0.1: every column of both panes lies within its pane,
// the two panes' column headers stand at the same height, and "预览" on a row brings its
// preview into sight rather than opening it behind the view.
import assert from "node:assert/strict";
import { mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { click, element, openView } from "./editor_support.mjs";
import { startSshdHost } from "./sshd_host.mjs";
import { quit, screenshot, startApp, withFound } from "./support.mjs";
import { openFolder, pane, row, waitForRemote } from "./file_view_support.mjs";

const HOST_ID = "e2e-file-layout";
const SIZES = [
  [1080, 700],
  [1280, 820],
];

async function resizeWindow(driver, [width, height]) {
  await driver.manage().window().setRect({ width, height });
  await driver.wait(() => driver.executeScript("return innerWidth === arguments[0] && innerHeight === arguments[1]", width, height), 10_000);
  // Let the panes measure themselves and paint at the new size.
  await driver.executeAsyncScript("const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done()));");
}

// Per pane: the top of its column headers, and every header or first-row cell whose right
// edge passes the part of the list that can be seen without scrolling sideways.
const paneLayout = (driver) =>
  driver.executeScript(
    `return ["local", "remote"].map((side) => {
       const pane = document.querySelector('.file-transfer-view [data-file-pane="' + side + '"]');
       const list = pane.querySelector('.file-list');
       const edge = Math.min(list.getBoundingClientRect().left + list.clientWidth, pane.getBoundingClientRect().right);
       const head = pane.querySelector('.file-head');
       const cells = [...head.children, ...(pane.querySelector('.file-rows .file-row')?.children ?? [])];
       const outside = cells.filter((c) => c.getBoundingClientRect().right > edge + 0.5).map((c) => (c.dataset.sortKey ?? c.className) + " ends at " + Math.round(c.getBoundingClientRect().right) + " past " + Math.round(edge));
       return { side, headTop: Math.round(head.getBoundingClientRect().top * 10) / 10, rows: pane.querySelectorAll('.file-rows .file-row').length, outside };
     });`,
  );

describe("file view layout", () => {
  let sshd;
  let driver;
  let scratch;
  let local;
  let remote;

  before(async () => {
    scratch = await mkdtemp(path.join(tmpdir(), "ombrel-e2e-file-layout-"));
    local = path.join(scratch, "local");
    remote = path.join(scratch, "remote");
    await mkdir(path.join(local, "a folder"), { recursive: true });
    await mkdir(path.join(remote, "site"), { recursive: true });
    await writeFile(path.join(local, "notes.txt"), "local notes\nsecond line\n");
    await writeFile(path.join(local, "a rather long file name for the narrow pane.log"), "x\n");
    await writeFile(path.join(remote, "index.html"), "<p>remote</p>\n");
    sshd = await startSshdHost({ hostId: HOST_ID, name: "layout host" });
    driver = await startApp();
    await driver.wait(() => driver.executeScript("return !document.getElementById('splash')"), 60_000);
    await openView(driver, "files");
    await element(driver, "document.querySelector('.file-transfer-view')");
    await waitForRemote(driver, HOST_ID);
    await openFolder(driver, "local", local);
    await openFolder(driver, "remote", remote);
    await element(driver, row("local", path.join(local, "notes.txt")), 30_000);
    await element(driver, row("remote", path.join(remote, "index.html")), 30_000);
  });
  after(async () => {
    await quit(driver);
    await sshd?.close();
    await rm(scratch, { recursive: true, force: true });
  });

  for (const size of SIZES) {
    test(`at ${size.join("×")} every column lies within its pane and both headers line up`, async () => {
      await resizeWindow(driver, size);
      const [left, right] = await paneLayout(driver);
      await screenshot(driver, `file-view-${size.join("x")}.png`);
      assert.ok(left.rows > 0 && right.rows > 0, `both panes list rows: ${JSON.stringify([left, right])}`);
      const misaligned = left.headTop === right.headTop ? [] : [`the column headers stand at ${left.headTop} and ${right.headTop}`];
      assert.deepEqual([...left.outside, ...right.outside, ...misaligned], []);
    });
  }

  test("预览 on a local file shows the preview in front", async () => {
    const file = path.join(local, "notes.txt");
    await withFound(driver, `(${row("local", file)})?.querySelector('.cell-name')`, (found) => driver.actions().contextClick(found).perform());
    await click(driver, '.popup-menu [data-action="preview"]');
    const view = `[...document.querySelectorAll('[data-preview-provider="builtin.text"]')].find((v) => v.dataset.previewPath === ${JSON.stringify(file)})`;
    await element(driver, `(${view})?.querySelector('code')?.textContent.includes('local notes')`, 30_000);
    // What a click at the preview's middle would reach is the preview itself.
    await driver.wait(
      () =>
        driver.executeScript(`const v = ${view}; const r = v.getBoundingClientRect(); return r.width > 0 && r.height > 0 && v.contains(document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2));`),
      10_000,
      "the preview never came into sight",
    );
    assert.equal(await driver.executeScript(`return !!document.querySelector(${JSON.stringify(pane("local"))})?.checkVisibility()`), false);
    await screenshot(driver, "file-view-preview.png");
  });
});
