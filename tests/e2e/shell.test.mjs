// The application shell in its real window: the embedded page, the bridge, the framework's
// permission table, the content policy, the local-file protocol and the window's life.
import assert from "node:assert/strict";
import { execFile, spawn } from "node:child_process";
import { mkdir, rm, stat, writeFile } from "node:fs/promises";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { promisify } from "node:util";

import { Key } from "selenium-webdriver";

import { invoke, quit, screenshot, startApp } from "./support.mjs";

// A 1×1 PNG.
const PIXEL = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==",
  "base64",
);
const run = promisify(execFile);
const dataDir = path.join(process.env.XDG_DATA_HOME, "cn.brightfen.ombrel");

describe("the main window", () => {
  let driver;
  before(async () => {
    driver = await startApp();
  });
  after(async () => {
    await quit(driver);
  });

  test("renders the embedded page", async () => {
    assert.equal(await driver.executeScript("return location.href"), "ombrel://app/index.html");
    assert.equal(await driver.executeScript("return document.title"), "Ombrel");
    const size = await driver.executeScript("return [innerWidth, innerHeight]");
    assert.deepEqual(size, [1080, 700]);
    await driver.wait(() => driver.executeScript("return !document.getElementById('splash')"), 15_000);
    const file = await screenshot(driver, "main-window.png");
    assert.ok((await stat(file)).size > 2000, "the screenshot has content");
  });

  test("the first page is a terminal of the user's login shell, titled after it", async () => {
    const { ok: shells } = await invoke(driver, "list_shells");
    const login = shells.filter((s) => s.login === true);
    assert.equal(login.length, 1, JSON.stringify(shells));
    const title = () => driver.executeScript("return document.querySelector('[role=tab] .tab-title')?.textContent ?? null");
    await driver.wait(async () => (await title()) !== null, 10_000);
    assert.equal(await title(), `本机 · ${login[0].name}`);
  });

  test("commands reach the core and refusals carry the exact texts", async () => {
    const read = await invoke(driver, "store_read", {});
    assert.equal(typeof read.ok, "string", JSON.stringify(read));
    assert.deepEqual(await invoke(driver, "no_such_command", {}), {
      err: "command no_such_command not found",
      errType: "string",
    });
    assert.deepEqual(await invoke(driver, "plugin:window|set_size", {}), {
      err: "Command plugin:window|set_size not allowed by ACL",
      errType: "string",
    });
    assert.equal((await invoke(driver, "plugin:opener|open_url", { url: "https://example.org" })).err,
      "Command plugin:opener|open_url not allowed by ACL");
    assert.equal((await invoke(driver, "plugin:menu|new", {})).err, "not implemented: plugin:menu|new");
    assert.deepEqual(await invoke(driver, "plugin:app|version"), { ok: "0.8.1" });
    // A written document comes back whole. The page saves its own state now and then, and
    // on a busy machine such a save can land between the two calls: the pair is tried again.
    const document = JSON.stringify({ hosts: { hosts: [] }, note: "中文 ✓" });
    let back;
    for (let attempt = 0; attempt < 3; attempt++) {
      assert.deepEqual(await invoke(driver, "store_write", { json: document }), { ok: null });
      back = await invoke(driver, "store_read", {});
      if (back.ok === document) break;
    }
    assert.deepEqual(back, { ok: document });
  });

  test("replies from the runtime's threads reach their own calls", async () => {
    const replies = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const waits = [120, 10, 60, 0, 90, 30, 0, 75];
      Promise.all(waits.map((ms) => window.__ombrelIpc.invoke("test_sleep", { ms }))).then(done, (e) => done({ failed: e }));`);
    assert.deepEqual(replies, [120, 10, 60, 0, 90, 30, 0, 75]);
  });

  test("an AppError reaches the page as the object the core sent", async () => {
    // config.json as a folder: reading it fails inside the core.
    const config = path.join(dataDir, "config.json");
    await rm(config, { force: true });
    await mkdir(config);
    try {
      const read = await invoke(driver, "store_read", {});
      assert.equal(read.errType, "object", JSON.stringify(read));
      assert.equal(typeof read.err.code, "string");
      assert.equal(typeof read.err.detail, "string");
      assert.ok(read.err.detail.includes("config.json"), read.err.detail);
    } finally {
      await rm(config, { recursive: true });
    }
  });

  test("a raw byte reply reaches the page as an ArrayBuffer", async () => {
    const file = path.join(dataDir, "pixel.png");
    await mkdir(dataDir, { recursive: true });
    await writeFile(file, PIXEL);
    const reply = await driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       window.__ombrelIpc.invoke("preview_local_read_bytes", { path: arguments[0], maxBytes: 4096 }).then(
         (value) => done({ isBuffer: value instanceof ArrayBuffer, bytes: Array.from(new Uint8Array(value)) }),
         (error) => done({ failed: error }));`,
      file,
    );
    assert.deepEqual(reply, { isBuffer: true, bytes: Array.from(PIXEL) });
  });

  test("events reach listeners until they unlisten", async () => {
    // Events arrive in the order they were sent, so once the fence event has arrived every
    // event sent before it has been delivered or dropped.
    const received = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const ipc = window.__ombrelIpc;
      const seen = [];
      let fenced;
      const fence = new Promise((resolve) => (fenced = resolve));
      (async () => {
        const unlistenFence = await ipc.listen("e2e://fence", () => fenced());
        const unlisten = await ipc.listen("e2e://ping", (payload) => seen.push(payload));
        await ipc.invoke("plugin:event|emit", { event: "e2e://ping", payload: { n: 1, text: "一" } });
        await ipc.invoke("test_emit", { name: "e2e://ping", payload: { n: 2, from: "core" } });
        await ipc.invoke("test_emit", { name: "e2e://unheard", payload: { n: 3 } });
        await ipc.invoke("test_emit", { name: "e2e://ping", payload: { n: 4 } });
        while (seen.length < 3) await new Promise((r) => setTimeout(r, 10));
        unlisten();
        await ipc.invoke("test_emit", { name: "e2e://ping", payload: { n: 5 } });
        await ipc.invoke("test_emit", { name: "e2e://fence", payload: null });
        await fence;
        unlistenFence();
        done(seen);
      })().catch((error) => done({ failed: String(error) }));`);
    assert.deepEqual(received, [{ n: 1, text: "一" }, { n: 2, from: "core" }, { n: 4 }]);
  });

  test("the framework's window queries answer from the window, and emit_to reaches the main view only", async () => {
    const ok = async (name, args) => {
      const reply = await invoke(driver, name, args);
      assert.ok("ok" in reply, `${name}: ${JSON.stringify(reply)}`);
      return reply.ok;
    };
    assert.equal(await ok("plugin:window|scale_factor"), 1);
    assert.deepEqual(await ok("plugin:window|inner_size"), { width: 1080, height: 700 });
    assert.deepEqual(await ok("plugin:webview|webview_size"), { width: 1080, height: 700 });
    const position = await ok("plugin:window|inner_position");
    assert.deepEqual(Object.keys(position).sort(), ["x", "y"]);
    assert.equal(await ok("plugin:window|title"), "Ombrel");
    assert.equal(await ok("plugin:window|is_visible"), true);
    assert.equal(typeof (await ok("plugin:window|is_focused")), "boolean");
    assert.deepEqual(await ok("plugin:window|get_all_windows"), ["main"]);
    assert.equal((await ok("plugin:window|current_monitor")).scaleFactor, 1);
    assert.equal(await ok("plugin:window|set_effects", { effects: { effects: ["blur"] } }), null);
    // Without a window manager on the test display the window never changes state.
    assert.deepEqual(
      await Promise.all(["is_maximized", "is_minimized", "is_fullscreen", "is_resizable"].map((q) => ok(`plugin:window|${q}`))),
      [false, false, false, true],
    );

    const received = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const ipc = window.__ombrelIpc;
      const seen = [];
      (async () => {
        const unlisten = await ipc.listen("e2e://to", (payload) => seen.push(payload));
        await ipc.invoke("plugin:event|emit_to", { target: { kind: "AnyLabel", label: "other" }, event: "e2e://to", payload: 1 });
        await ipc.invoke("plugin:event|emit_to", { target: { kind: "WebviewWindow", label: "main" }, event: "e2e://to", payload: 2 });
        await ipc.invoke("plugin:event|emit_to", { target: "main", event: "e2e://to", payload: 3 });
        while (seen.length < 2) await new Promise((r) => setTimeout(r, 10));
        unlisten();
        done(seen);
      })().catch((error) => done({ failed: String(error) }));`);
    assert.deepEqual(received, [2, 3]);
  });

  test("the window shows the application's icon", async () => {
    const { stdout } = await run("xprop", ["-name", "Ombrel", "_NET_WM_ICON"], { maxBuffer: 64 << 20 });
    // xprop draws each icon of the window's list under a heading with its size (GTK hands the
    // window manager the sizes up to 64).
    for (const size of [16, 32, 48, 64]) assert.ok(stdout.includes(`Icon (${size} x ${size}):`), stdout.slice(0, 200));
  });

  test("the title bar opens the application menu, and its About entry the About panel", async () => {
    await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      window.__about = [];
      window.__ombrelIpc.listen("automation://about", (about) => window.__about.push(about)).then(() => done());`);
    await driver.findElement({ css: ".titlebar .titlebar-menu" }).click();
    const submenus = await driver.findElements({ css: ".popup-menu .menu-item" });
    assert.equal(submenus.length, 5);
    await driver.findElement({ css: ".popup-menu .app-menu-product" }).click();
    await driver.findElement({ css: ".popup-menu .app-menu-about" }).click();
    await driver.wait(() => driver.executeScript("return window.__about.length > 0"), 5_000);
    assert.deepEqual(await driver.executeScript("return window.__about"), [{ name: "Ombrel", version: "0.8.1" }]);
    // An entry the menu does not have is refused.
    assert.deepEqual(await invoke(driver, "plugin:event|emit", { event: "app-menu://activate", payload: "nothing" }), {
      err: "no menu entry: nothing",
      errType: "string",
    });
  });

  test("links for a new window and Ctrl- or Shift-clicked links leave for the system's handler", async () => {
    // Under automation the core tells the page what it would have opened.
    await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      window.__opened = [];
      window.__ombrelIpc.listen("automation://open-external", (uri) => window.__opened.push(uri)).then(() => done());`);
    const link = async (href, target) =>
      driver.executeScript(
        `const a = document.createElement("a");
         a.href = arguments[0];
         if (arguments[1]) a.target = arguments[1];
         a.textContent = "link " + arguments[0];
         a.style = "position:fixed;left:40px;top:40px;z-index:99999;background:#fff;padding:4px";
         document.body.append(a);
         return a;`,
        href,
        target,
      );
    const remove = (element) => driver.executeScript("arguments[0].remove()", element);
    const blank = await link("https://example.com/blank", "_blank");
    await blank.click();
    await remove(blank);
    const mail = await link("mailto:someone@example.com");
    await driver.actions().keyDown(Key.CONTROL).click(mail).keyUp(Key.CONTROL).perform();
    await remove(mail);
    const phone = await link("tel:+861234");
    await driver.actions().keyDown(Key.SHIFT).click(phone).keyUp(Key.SHIFT).perform();
    await remove(phone);
    // Neither a plain click on a web address nor another scheme leaves, and the page stays.
    const plain = await link("https://example.com/plain");
    await plain.click();
    await remove(plain);
    const file = await link("file:///etc/hostname", "_blank");
    await file.click();
    await remove(file);
    await driver.wait(async () => (await driver.executeScript("return window.__opened.length")) >= 3, 10_000);
    await new Promise((resolve) => setTimeout(resolve, 500)); // anything late would show now
    assert.deepEqual(await driver.executeScript("return window.__opened"), [
      "https://example.com/blank",
      "mailto:someone@example.com",
      "tel:+861234",
    ]);
    assert.equal(await driver.executeScript("return location.href"), "ombrel://app/index.html");
  });

  test("only inline scripts whose exact text is hashed run", async () => {
    const result = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const text = [...document.querySelectorAll("script:not([src])")].map((s) => s.textContent)[0];
      const root = document.documentElement;
      localStorage.setItem("ombrel-theme", "sepia");
      // An inserted inline script runs (or is refused) during the insertion itself.
      const run = (source) => {
        root.removeAttribute("data-splash-theme");
        const script = document.createElement("script");
        script.textContent = source;
        document.head.appendChild(script);
        return root.getAttribute("data-splash-theme");
      };
      const exact = run(text);
      const oneByteMore = run(text + " ");
      localStorage.removeItem("ombrel-theme");
      done({ exact, oneByteMore });`);
    assert.deepEqual(result, { exact: "sepia", oneByteMore: null });
  });

  test("the local-file protocol serves admitted folders only", async () => {
    const inside = path.join(dataDir, "fonts", "e2e", "pixel.png");
    const outside = path.join(process.env.OMBREL_E2E_SCRATCH, "outside", "pixel.png");
    for (const file of [inside, outside]) {
      await mkdir(path.dirname(file), { recursive: true });
      await writeFile(file, PIXEL);
    }
    const load = (file) =>
      driver.executeAsyncScript(
        `const done = arguments[arguments.length - 1];
         const img = new Image();
         img.onload = () => done("loaded " + img.naturalWidth);
         img.onerror = () => done("refused");
         img.src = window.__ombrelIpc.convertFileSrc(arguments[0]);`,
        file,
      );
    assert.equal(await load(inside), "loaded 1");
    assert.equal(await load(outside), "refused");
    assert.equal(await load(path.join(dataDir, "fonts", "..", "..", "..", "outside", "pixel.png")), "refused");
  });

  test("closing hides the window; a second launch exits 0 and shows it again", async () => {
    assert.deepEqual(await invoke(driver, "plugin:window|is_visible"), { ok: true });
    assert.deepEqual(await invoke(driver, "plugin:window|close"), { ok: null });
    assert.deepEqual(await invoke(driver, "plugin:window|is_visible"), { ok: false });
    // The process and the page live on.
    assert.equal(typeof (await invoke(driver, "store_read", {})).ok, "string");

    const second = spawn(process.env.OMBREL_BINARY, [], { stdio: ["ignore", "ignore", "pipe"] });
    let stderr = "";
    second.stderr.on("data", (chunk) => (stderr += chunk));
    const status = await new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        second.kill("SIGKILL");
        reject(new Error("the second launch did not end"));
      }, 15_000);
      second.on("exit", (code) => {
        clearTimeout(timer);
        resolve(code);
      });
    });
    assert.equal(status, 0, stderr);
    await driver.wait(async () => (await invoke(driver, "plugin:window|is_visible")).ok === true, 10_000);
  });

  test("the page's storage lives under the application data folder", async () => {
    await driver.executeScript("localStorage.setItem('e2e-persist', 'kept')");
    // WebKit writes local storage lazily; the folder appears under the data directory.
    await driver.wait(async () => {
      try {
        await stat(path.join(dataDir, "webview"));
        return true;
      } catch {
        return false;
      }
    }, 10_000);
  });
});

describe("a restarted application", () => {
  test("keeps the page's local storage", async () => {
    const driver = await startApp();
    try {
      assert.equal(await driver.executeScript("return localStorage.getItem('e2e-persist')"), "kept");
    } finally {
      await quit(driver);
    }
  });
});
