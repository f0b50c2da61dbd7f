// File previews and the files settings page in the real window: a remote Markdown file opened
// the way the file transfer view opens one (downloaded over the host's file session into the
// scratch folder, rendered without the script it carries), a local image opened from a path
// printed in a terminal by a Ctrl+click on the link, and a transfer limit typed on the settings
// page that the page reads back from the core after a reload. Local text and tables go
// through their workers as module workers of the real page.
import assert from "node:assert/strict";
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { deflateSync } from "node:zlib";
import { after, before, describe, test } from "node:test";

import { Key } from "selenium-webdriver";

import { element, openSettingsPage, say, shownPane } from "./editor_support.mjs";
import { startSshdHost } from "./sshd_host.mjs";
import { clickFound, invoke, quit, screenshot, startApp, waitForPage, withFound } from "./support.mjs";

const HOST_ID = "e2e-previews";

// A small gradient PNG, so that the screenshot shows the image was really decoded.
function gradientPng(width, height) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (bytes) => {
    let c = 0xffffffff;
    for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type, "ascii"), data]);
    const out = Buffer.alloc(12 + data.length);
    out.writeUInt32BE(data.length, 0);
    body.copy(out, 4);
    out.writeUInt32BE(crc(body), 8 + data.length);
    return out;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const rows = [];
  for (let y = 0; y < height; y++) {
    rows.push(0);
    for (let x = 0; x < width; x++) rows.push((x * 4) & 255, (y * 5) & 255, 160);
  }
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk("IHDR", header), chunk("IDAT", deflateSync(Buffer.from(rows))), chunk("IEND", Buffer.alloc(0))]);
}

const ok = async (driver, name, args) => {
  const reply = await invoke(driver, name, args);
  assert.ok("ok" in reply, `${name} failed: ${JSON.stringify(reply.err)}`);
  return reply.ok;
};

describe("file previews", () => {
  let sshd;
  let driver;
  let folder;
  before(async () => {
    folder = await mkdtemp(path.join(tmpdir(), "ombrel-e2e-previews-"));
    sshd = await startSshdHost({ hostId: HOST_ID, name: "preview host" });
    driver = await startApp();
    await driver.wait(() => driver.executeScript("return !document.getElementById('splash')"), 60_000);
  });
  after(async () => {
    await quit(driver);
    await sshd?.close();
    await rm(folder, { recursive: true, force: true });
  });

  test("a remote Markdown file is downloaded for its preview and rendered without its script", async () => {
    const remote = path.join(folder, "NOTES.md");
    await writeFile(remote, "# Remote notes\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n<script>window.__e2eRan = true</script>\n<img src=x onerror=\"window.__e2eRan = true\">\n");
    const sessionId = await ok(driver, "connection_ensure", { host: sshd.host, owner: "file" });
    await driver.executeScript("window.__ombrelTest.openFilePreview({ source: 'remote', path: arguments[0], sessionId: arguments[1] })", remote, sessionId);
    const view = "document.querySelector('[data-preview-provider=\"builtin.markdown\"]')";
    await element(driver, `${view}?.querySelector('h1')?.textContent === 'Remote notes'`, 60_000);
    assert.equal(await driver.executeScript(`return ${view}.querySelectorAll('td').length`), 2);
    assert.equal(await driver.executeScript(`return ${view}.querySelector('script, [onerror]')`), null);
    assert.equal(await driver.executeScript("return window.__e2eRan ?? null"), null);
    // The copy lies in the scratch folder, named after the remote file.
    const local = await driver.executeScript(`return ${view}.dataset.previewPath`);
    assert.match(local, /\/editor-scratch\/preview-[^/]+-NOTES\.md$/);
    await screenshot(driver, "preview-remote-markdown.png");
  });

  test("a local image printed in a terminal opens from its path link with Ctrl held", async () => {
    const image = path.join(folder, "gradient.png");
    await writeFile(image, gradientPng(64, 48));
    // The first page holds the local terminal the window starts with.
    await clickFound(driver, "document.querySelector('[role=tab][data-tab-id]')");
    const pane = await shownPane(driver);
    await say(driver, pane, `printf '%s\\n' ${image}`, `\n${image}`);
    const screen = `document.querySelector('.terminal-view[data-pane-id="${pane}"] .xterm-screen')`;
    // Where the printed line is drawn: its row in the view and the size of a cell.
    const target = await driver.executeScript(
      `const hook = window.__ombrelTest;
       const lines = hook.terminalText(arguments[0]).split("\\n");
       const line = lines.findLastIndex((l) => l === arguments[1]);
       const { viewportY } = hook.viewport(arguments[0]);
       const { cols, rows } = hook.size(arguments[0]);
       const r = ${screen}.getBoundingClientRect();
       const w = r.width / cols, h = r.height / rows;
       return { x: Math.round(4.5 * w - r.width / 2), y: Math.round((line - viewportY + 0.5) * h - r.height / 2) };`,
      pane,
      image,
    );
    // The link exists once the folder's listing came back; until then the pointer is plain.
    await driver.wait(async () => {
      await withFound(driver, screen, (found) => driver.actions().move({ origin: found, x: target.x, y: target.y }).perform());
      return driver.executeScript(`return ${screen}.classList.contains('xterm-cursor-pointer')`);
    }, 30_000);
    await withFound(driver, screen, (found) => driver.actions().move({ origin: found, x: target.x, y: target.y }).keyDown(Key.CONTROL).click().keyUp(Key.CONTROL).perform());
    const view = "document.querySelector('[data-preview-provider=\"builtin.image\"]')";
    await element(driver, `${view}?.querySelector('img')?.naturalWidth === 64`, 30_000);
    assert.equal(await driver.executeScript(`return ${view}.dataset.previewPath`), image);
    assert.equal(await driver.executeScript(`return ${view}.querySelector('.preview-natural').textContent`), "64 × 48");
    await screenshot(driver, "preview-local-image.png");
  });

  test("a local Python file is highlighted by the worker and a CSV split at its semicolons", async () => {
    const script = path.join(folder, "tool.py");
    await writeFile(script, "def main():\n    return 42\n");
    await driver.executeScript("window.__ombrelTest.openFilePreview({ source: 'local', path: arguments[0] })", script);
    const code = "document.querySelector('[data-preview-provider=\"builtin.text\"] code.hljs')";
    await element(driver, `${code}?.querySelector('.hljs-keyword')?.textContent === 'def'`, 30_000);
    assert.equal(await driver.executeScript(`return ${code}.textContent`), "def main():\n    return 42\n");
    // The markup alone shows nothing: a keyword is drawn in a colour of its own.
    const colours = await driver.executeScript(`return [${code}, ${code}.querySelector('.hljs-keyword')].map((e) => getComputedStyle(e).color)`);
    assert.notEqual(colours[1], colours[0], "a keyword has the colour of plain code");
    await screenshot(driver, "preview-local-code.png");

    const table = path.join(folder, "data.csv");
    await writeFile(table, "name;size\r\n\"a;b\";1,5\r\nc;2\r\n");
    await driver.executeScript("window.__ombrelTest.openFilePreview({ source: 'local', path: arguments[0] })", table);
    const view = "document.querySelector('[data-preview-provider=\"builtin.csv\"]')";
    await element(driver, `${view}?.querySelector('.preview-table-status')?.textContent === '3 行 × 2 列'`, 30_000);
    const cells = await driver.executeScript(`return [...${view}.querySelectorAll('[data-row="1"] .preview-cell:not(.preview-row-number)')].map((c) => c.textContent)`);
    assert.deepEqual(cells, ["a;b", "1,5"]);
    await screenshot(driver, "preview-local-csv.png");

    // Wide enough to scroll sideways and long enough to scroll down: scrolled to the far
    // right, the last column of the header and of a row is whole, not cut by its row or
    // by the list's own edge.
    const wide = path.join(folder, "wide.csv");
    const line = (cell) => Array.from({ length: 12 }, (_, c) => cell(c)).join(",");
    await writeFile(wide, [line((c) => `column ${c}`), ...Array.from({ length: 80 }, (_, r) => line((c) => `value ${r}-${c}`))].join("\n"));
    await driver.executeScript("window.__ombrelTest.openFilePreview({ source: 'local', path: arguments[0] })", wide);
    const wideView = `[...document.querySelectorAll('[data-preview-provider="builtin.csv"]')].find((v) => v.dataset.previewPath === ${JSON.stringify(wide)})`;
    await element(driver, `(${wideView})?.querySelector('[data-row="1"]')`, 30_000);
    const clipped = await driver.executeScript(
      `const view = ${wideView};
       const scroll = view.querySelector('.preview-table-scroll');
       scroll.scrollLeft = scroll.scrollWidth;
       const list = view.querySelector('.preview-table-body');
       const visibleRight = Math.min(scroll.getBoundingClientRect().left + scroll.clientWidth, list.getBoundingClientRect().left + list.clientWidth);
       return [view.querySelector('.preview-table-head'), view.querySelector('[data-row="1"]')].flatMap((row) => {
         const last = [...row.querySelectorAll('.preview-cell')].at(-1).getBoundingClientRect();
         const edge = Math.min(row.getBoundingClientRect().right, visibleRight);
         return last.right > edge + 0.5 ? [{ row: row.dataset.row ?? "head", cell: last.right, edge }] : [];
       });`,
    );
    assert.deepEqual(clipped, []);
    await screenshot(driver, "preview-wide-csv.png");
  });

  test("a transfer limit typed on the files page is read back from the core after a reload", async () => {
    const before = await ok(driver, "transfer_limits", { limits: null });
    const wanted = before.hostConcurrency === 3 ? 5 : 3;
    try {
      await openSettingsPage(driver, "files");
      const field = "document.querySelector('.files-page input[name=\"hostConcurrency\"]')";
      await element(driver, field, 30_000);
      await withFound(driver, field, async (input) => {
        await input.clear();
        await input.sendKeys(String(wanted), Key.TAB);
      });
      await driver.wait(async () => (await ok(driver, "transfer_limits", { limits: null })).hostConcurrency === wanted, 30_000);
      await driver.navigate().refresh();
      await waitForPage(driver);
      // The reloaded page shows its splash over everything until it has started.
      await driver.wait(() => driver.executeScript("return !document.getElementById('splash')"), 60_000);
      await openSettingsPage(driver, "files");
      await element(driver, `${field}?.value === ${JSON.stringify(String(wanted))}`, 30_000);
      await screenshot(driver, "settings-files-page.png");
    } finally {
      await ok(driver, "transfer_limits", { limits: before });
    }
  });
});
