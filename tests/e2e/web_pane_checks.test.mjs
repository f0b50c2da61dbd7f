// Web panes in the real window, past their commands: a link followed inside the pane is what
// "open externally" hands to the opener, and a pane's page finds no command bridge.
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { after, before, describe, test } from "node:test";

import { invoke, quit, startApp } from "./support.mjs";

describe("web pane pages", () => {
  let driver;
  let server;
  let base;
  const requests = [];
  before(async () => {
    server = createServer((req, res) => {
      requests.push(req.url);
      res.setHeader("content-type", "text/html");
      if (req.url === "/start") {
        res.end(`<html><body><a id="next" href="/followed?x=1">next</a><script>
          setTimeout(() => document.getElementById("next").click(), 50);
        </script></body></html>`);
      } else if (req.url === "/probe") {
        // Asks for the marker only when a bridge to the core is reachable from here; the last
        // request says the script ran to its end either way.
        res.end(`<html><body><script>
          const bridge = !!(window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ombrel) || !!window.__ombrelIpc || !!window.__ombrelEvents;
          if (bridge) fetch("/marker");
          setTimeout(() => fetch("/probe-done"), 50);
        </script></body></html>`);
      } else res.end("<html><body>page</body></html>");
    });
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    base = `http://127.0.0.1:${server.address().port}`;
    driver = await startApp();
    await driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
      window.__opened = [];
      window.__ombrelIpc.listen("automation://open-external", (uri) => window.__opened.push(uri)).then(() => done());`);
  });
  after(async () => {
    await quit(driver);
    await new Promise((resolve) => server.close(resolve));
  });

  const bounds = { x: 200, y: 120, width: 400, height: 300 };

  test("open externally hands over the address the pane followed to", async () => {
    assert.deepEqual(await invoke(driver, "web_pane_create", { id: "followed", url: `${base}/start`, bounds }), { ok: null });
    await driver.wait(() => requests.some((r) => r.startsWith("/followed")), 20_000, "the pane following its link");
    // The pane's own address changes once the navigation is committed, a moment after the request.
    let opened = [];
    let reply;
    await driver
      .wait(async () => {
        reply = await invoke(driver, "web_pane_open_external", { id: "followed" });
        opened = await driver.executeScript("return window.__opened");
        return opened.at(-1) === `${base}/followed?x=1`;
      }, 20_000)
      .catch(() => assert.fail(`the opener got ${JSON.stringify(opened)}; the last reply was ${JSON.stringify(reply)}`));
    assert.deepEqual(await invoke(driver, "web_pane_close", { id: "followed" }), { ok: null });
  });

  test("a pane's page finds no command bridge", async () => {
    assert.deepEqual(await invoke(driver, "web_pane_create", { id: "probe", url: `${base}/probe`, bounds }), { ok: null });
    await driver.wait(() => requests.includes("/probe-done"), 20_000, "the probe page's script");
    assert.ok(!requests.includes("/marker"), "the pane's page reached a bridge");
    assert.deepEqual(await invoke(driver, "web_pane_close", { id: "probe" }), { ok: null });
  });
});
