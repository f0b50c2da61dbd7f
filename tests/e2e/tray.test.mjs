// The tray's menu as a panel sees it over D-Bus, its clicks, and the clipboard commands in
// the real window.
import assert from "node:assert/strict";
import { execFile, spawn } from "node:child_process";
import path from "node:path";
import { readFile } from "node:fs/promises";
import { createInterface } from "node:readline";
import { after, before, describe, test } from "node:test";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";

import { invoke, quit, startApp } from "./support.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const run = promisify(execFile);

// The stand-in panel: one JSON line per message; requests are answered in order.
function startWatcher() {
  // Debian's interpreter: python3-dbus and python3-gi are installed for it.
  const child = spawn("/usr/bin/python3", [path.join(here, "status_notifier_watcher.py")], {
    stdio: ["pipe", "pipe", "inherit"],
  });
  const lines = [];
  let wake = () => {};
  let exited = null;
  child.on("exit", (code) => {
    exited = code;
    wake();
  });
  createInterface({ input: child.stdout }).on("line", (line) => {
    lines.push(JSON.parse(line));
    wake();
  });
  const next = async (what, ms = 15_000) => {
    const deadline = Date.now() + ms;
    for (;;) {
      const at = lines.findIndex((line) => what in line || "error" in line);
      if (at >= 0) {
        const [line] = lines.splice(at, 1);
        if ("error" in line) throw new Error(`watcher: ${line.error}`);
        return line[what];
      }
      if (exited !== null) throw new Error(`the watcher ended with status ${exited}`);
      if (Date.now() > deadline) throw new Error(`no "${what}" from the watcher in ${ms} ms`);
      await new Promise((resolve) => {
        wake = resolve;
        setTimeout(resolve, 100);
      });
    }
  };
  const request = async (message, answer) => {
    child.stdin.write(JSON.stringify(message) + "\n");
    return next(answer);
  };
  return { child, next, request };
}

// The menu without dbusmenu's numbers: [type or label, children...].
const shape = (entries) =>
  entries.map((e) => (e.type === "separator" ? "---" : e.children.length ? [e.label, shape(e.children)] : e.label));
const find = (entries, label) =>
  entries.flatMap((e) => [e, ...e.children]).find((e) => e.label === label && e.type !== "separator");

describe("the tray", () => {
  let driver;
  let watcher;
  before(async () => {
    driver = await startApp();
    watcher = startWatcher();
    await watcher.next("ready");
    // The item registers as soon as a watcher owns its name.
    await watcher.next("registered");
    // Collects the tray's events on the page.
    await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      window.__trayEvents = [];
      Promise.all(["tray://open-ssh-host", "tray://new-local-terminal", "tray://plugin-item"].map((name) =>
        window.__ombrelIpc.listen(name, (payload) => window.__trayEvents.push([name, payload])))).then(() => done());`);
  });
  after(async () => {
    watcher?.child.stdin.end();
    await quit(driver);
  });

  const layout = () => watcher.request({ op: "layout" }, "layout");
  const events = () => driver.executeScript("return window.__trayEvents");

  test("the start-up menu has its five entries", async () => {
    assert.deepEqual(shape(await layout()), ["新建本地终端", "---", "---", "显示 Ombrel", "退出"]);
  });

  test("the icon is the application's own drawing, where the panel looks for it", async () => {
    const icon = await watcher.request({ op: "icon" }, "icon");
    assert.equal(icon.name, "cn.brightfen.ombrel");
    const drawing = await readFile(path.join(icon.themePath, `${icon.name}.svg`), "utf8");
    assert.match(drawing, /^<svg [^>]*viewBox="0 0 256 256"/);
  });

  test("hosts and plugin entries rebuild the menu; a host click reaches the page", async () => {
    const hosts = [{ id: "h-1", label: "web_1" }, ["h2", "数据库"]];
    assert.deepEqual(await invoke(driver, "tray_set_hosts", { hosts }), { ok: null });
    assert.deepEqual(await invoke(driver, "tray_set_plugin_items", { items: [{ id: "logs", label: "Logs" }] }), {
      ok: null,
    });
    const menu = await layout();
    // The panel reads an underscore as an access key; a doubled one is shown as itself.
    assert.deepEqual(shape(menu), [
      "新建本地终端",
      "---",
      ["SSH 主机", ["web__1", "数据库"]],
      "Logs",
      "---",
      "显示 Ombrel",
      "退出",
    ]);

    await watcher.request({ op: "click", id: find(menu, "web__1").id }, "clicked");
    await watcher.request({ op: "click", id: find(menu, "Logs").id }, "clicked");
    await watcher.request({ op: "click", id: find(menu, "新建本地终端").id }, "clicked");
    await driver.wait(async () => (await events()).length === 3, 10_000);
    assert.deepEqual(await events(), [
      ["tray://open-ssh-host", "h-1"],
      ["tray://plugin-item", "logs"],
      ["tray://new-local-terminal", null],
    ]);
  });

  test("the show entry brings a closed window back", async () => {
    assert.deepEqual(await invoke(driver, "plugin:window|close"), { ok: null });
    assert.deepEqual(await invoke(driver, "plugin:window|is_visible"), { ok: false });
    await watcher.request({ op: "click", id: find(await layout(), "显示 Ombrel").id }, "clicked");
    await driver.wait(async () => (await invoke(driver, "plugin:window|is_visible")).ok === true, 10_000);
  });

  test("activating the icon brings a closed window back", async () => {
    assert.deepEqual(await invoke(driver, "plugin:window|close"), { ok: null });
    assert.deepEqual(await invoke(driver, "plugin:window|is_visible"), { ok: false });
    await watcher.request({ op: "activate" }, "activated");
    await driver.wait(async () => (await invoke(driver, "plugin:window|is_visible")).ok === true, 10_000);
    assert.deepEqual(await events(), [
      ["tray://open-ssh-host", "h-1"],
      ["tray://plugin-item", "logs"],
      ["tray://new-local-terminal", null],
    ], "activation emits nothing");
  });
});

describe("the clipboard", () => {
  let driver;
  before(async () => {
    driver = await startApp();
  });
  after(async () => {
    await quit(driver);
  });

  test("text written by the application is read back and seen by other programs", async () => {
    const text = "剪贴板：中文 ✓ tab\there";
    assert.deepEqual(await invoke(driver, "write_clipboard_text", { text }), { ok: null });
    assert.deepEqual(await invoke(driver, "read_clipboard_text"), { ok: text });
    const { stdout } = await run("xclip", ["-o", "-selection", "clipboard"], { timeout: 10_000 });
    assert.equal(stdout, text);
  });

  test("text another program owns is read", async () => {
    // xclip keeps serving its selection until another owner takes it.
    const owner = spawn("xclip", ["-i", "-selection", "clipboard"], { stdio: ["pipe", "ignore", "ignore"] });
    owner.stdin.end("来自 xclip");
    try {
      await driver.wait(async () => (await invoke(driver, "read_clipboard_text")).ok === "来自 xclip", 10_000);
      assert.deepEqual(await invoke(driver, "write_clipboard_text", { text: "taken back" }), { ok: null });
    } finally {
      owner.kill();
    }
  });
});

describe("quitting from the tray", () => {
  // The earlier sessions' instances must be gone, or this launch would hand itself over.
  const instanceRunning = async () => {
    const { stdout } = await run("gdbus", ["call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
      "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner", "cn.brightfen.ombrel"]);
    return stdout.includes("true");
  };

  test("runs on without a panel, then registers with one and ends with status 0", async () => {
    const deadline = Date.now() + 10_000;
    while (await instanceRunning()) {
      assert.ok(Date.now() < deadline, "an earlier instance is still running");
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    const app = spawn(process.env.OMBREL_BINARY, [], { stdio: ["ignore", "ignore", "pipe"] });
    let stderr = "";
    app.stderr.on("data", (chunk) => (stderr += chunk));
    const exited = new Promise((resolve) => app.on("exit", (code, signal) => resolve({ code, signal })));
    let watcher;
    try {
      const noHost = "ombrel: no StatusNotifier host on the session bus; the tray icon is not shown\n";
      for (let i = 0; !stderr.includes(noHost); i++) {
        assert.ok(i < 100 && app.exitCode === null, `no line about the missing panel; stderr: ${stderr}`);
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
      watcher = startWatcher();
      await watcher.next("registered");
      const menu = await watcher.request({ op: "layout" }, "layout");
      assert.equal(app.exitCode, null, "still running before the click");
      await watcher.request({ op: "click", id: find(menu, "退出").id }, "clicked");
      const status = await Promise.race([exited, new Promise((resolve) => setTimeout(() => resolve("timeout"), 10_000))]);
      assert.deepEqual(status, { code: 0, signal: null }, stderr);
      assert.equal(stderr.split(noHost).length - 1, 1, stderr);
    } finally {
      watcher?.child.stdin.end();
      if (app.exitCode === null && app.signalCode === null) app.kill("SIGKILL");
    }
  });
});
