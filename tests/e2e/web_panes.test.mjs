// Web panes in the real window: a page from a local server is loaded by a child view laid
// over the interface, follows its own links to http addresses, never to other schemes, and
// goes away when closed.
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { after, before, describe, test } from "node:test";

import { invoke, quit, startApp } from "./support.mjs";

describe("web panes", () => {
  let driver;
  let server;
  let base;
  const requests = [];
  before(async () => {
    server = createServer((req, res) => {
      requests.push(req.url);
      res.setHeader("content-type", "text/html");
      if (req.url === "/start") {
        // The page moves on by itself: first to a local file (refused), then to an http page.
        res.end(`<html><body>start<script>
          setTimeout(() => { location.href = "file:///etc/hosts"; }, 50);
          setTimeout(() => { location.href = "/next"; }, 400);
        </script></body></html>`);
      } else res.end("<html><body>next</body></html>");
    });
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    base = `http://127.0.0.1:${server.address().port}`;
    driver = await startApp();
  });
  after(async () => {
    await quit(driver);
    await new Promise((resolve) => server.close(resolve));
  });

  const bounds = { x: 200, y: 120, width: 400, height: 300 };

  test("a pane loads its page, follows http links only, and is closed by id", async () => {
    assert.deepEqual(await invoke(driver, "web_pane_create", { id: "e2e", url: `${base}/start`, bounds }), { ok: null });
    assert.deepEqual(await invoke(driver, "web_pane_sync", { id: "e2e", bounds: [10, 20, 300, 200], visible: true }), { ok: null });
    await driver.wait(() => requests.includes("/next"), 10_000);
    assert.deepEqual(requests.slice(0, 2), ["/start", "/next"]);
    // The same id again is the window's refusal.
    const again = await invoke(driver, "web_pane_create", { id: "e2e", url: `${base}/start`, bounds });
    assert.equal(again.err?.code, "error.fallback");
    assert.match(again.err?.detail, /already exists/);
    assert.deepEqual(await invoke(driver, "web_pane_sync", { id: "e2e", bounds, visible: false }), { ok: null });
    assert.deepEqual(await invoke(driver, "web_pane_close", { id: "e2e" }), { ok: null });
    assert.deepEqual(await invoke(driver, "web_pane_open_external", { id: "e2e" }), {
      err: { code: "error.fallback", detail: "web pane closed" },
      errType: "object",
    });
    // Closed means gone: the id can be used again.
    assert.deepEqual(await invoke(driver, "web_pane_create", { id: "e2e", url: `${base}/next`, bounds }), { ok: null });
    assert.deepEqual(await invoke(driver, "web_pane_close", { id: "e2e" }), { ok: null });
  });

  test("addresses and bounds are checked before any view is made", async () => {
    const count = requests.length;
    for (const [args, detail] of [
      [{ id: "x", url: "file:///etc/hosts", bounds }, "unsupported URL"],
      [{ id: "x", url: `${base}/start`, bounds: { ...bounds, width: -1 } }, "invalid web pane bounds"],
    ]) {
      assert.deepEqual(await invoke(driver, "web_pane_create", args), { err: { code: "error.fallback", detail }, errType: "object" });
    }
    assert.deepEqual(await invoke(driver, "web_pane_close", { id: "x" }), { ok: null });
    assert.equal(requests.length, count);
  });
});
