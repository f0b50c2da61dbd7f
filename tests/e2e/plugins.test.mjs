// The plugin host in the real window: fixture plugins installed from folders are trusted,
// enabled and deactivated from the plugins page, contribute a view, a palette command, a
// theme and a tray entry, call their sidecar, and may not follow private events; plugin code
// reaches the core only through the calls its grants allow; the market reads a catalog from
// an HTTPS server with a throw-away CA and shows its faults.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { access, chmod, mkdir, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { createInterface } from "node:readline";
import { after, before, describe, test } from "node:test";
import { fileURLToPath } from "node:url";

import { Key } from "selenium-webdriver";

import { answerModal, bodyHas, click, element, gone, openSettingsPage, run, storedDocument, typeInto } from "./editor_support.mjs";
import { invoke, quit, screenshot, startApp } from "./support.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));

// Each fixture logs its activation and deactivation to its console, which the page keeps in
// order, so the order is visible.
const pluginSource = (id, body = "") => `
const log = (entry) => console.log(entry);
export default {
  manifest: { id: ${JSON.stringify(id)}, name: "bundle name" },
  async activate(ctx) {
    log("+${id}");
    ${body}
  },
  deactivate() { log("-${id}"); },
};`;

const BASE_BODY = `
    ctx.ui.registerView({ id: "board", title: "E2E Board", icon: "B", mount: (el) => { el.innerHTML = '<div class="e2e-board">board of base</div>'; } });
    ctx.ui.registerCommand({ id: "hello", title: "E2E Hello", run: () => ctx.ui.toast.success("hello from base") });
    ctx.ui.registerTheme({ id: "night", vars: { "--e2e-probe": "42px", "--bad;": "x" } });
    ctx.ui.registerTrayItem({ id: "tray", label: "E2E Tray", run: () => log("tray") });
    await ctx.events.listen("connections://changed", () => log("private event"));
    await ctx.events.listen("pty://e2e-probe/chunk", () => log("pty event"));`;

const SIDE_BODY = `
    try { log("sidecar " + JSON.stringify(await ctx.sidecar.call("echo", { n: 7 }, 20000))); }
    catch (error) { log("sidecar failed " + error.message); }`;

const SIDECAR = `#!/usr/bin/env python3
import json, sys
for line in sys.stdin:
    request = json.loads(line)
    print(json.dumps({"jsonrpc": "2.0", "id": request["id"], "result": {"echo": request.get("params")}}), flush=True)
`;

const exists = (file) => access(file).then(() => true, () => false);

async function writePlugin(root, id, manifest, source, extra = {}) {
  const folder = path.join(root, id);
  await mkdir(folder, { recursive: true });
  await writeFile(path.join(folder, "plugin.json"), JSON.stringify({ id, version: "1.0.0", ...manifest }));
  await writeFile(path.join(folder, "main.js"), source);
  for (const [name, text] of Object.entries(extra)) {
    await mkdir(path.dirname(path.join(folder, name)), { recursive: true });
    await writeFile(path.join(folder, name), text);
  }
  return folder;
}

// Serves `files` (url path -> local file) and bare `statuses` over HTTPS until stopped.
async function startHttps(spec) {
  const child = spawn("python3", [path.join(here, "https_files.py"), JSON.stringify(spec)], { stdio: ["pipe", "pipe", "inherit"] });
  const first = await new Promise((resolve, reject) => {
    createInterface({ input: child.stdout }).once("line", resolve);
    child.once("exit", (code) => reject(new Error(`https_files.py ended with ${code}`)));
  });
  return { ...JSON.parse(first), stop: () => new Promise((resolve) => (child.once("exit", resolve), child.stdin.end())) };
}

// A plugin without grants tries the page's bridge object and WebKit's message handler as code
// in the page could, then the process grant it lacks, then a call it needs no grant for.
const BOUNDED_BODY = (files) => `
    const page = globalThis.window ?? globalThis;
    const tries = [];
    const raw = async (cmd, args) => {
      const handler = page.webkit?.messageHandlers?.ombrel;
      if (handler) {
        tries.push("handler " + cmd);
        await handler.postMessage(JSON.stringify({ cmd, args })).catch(() => {});
      }
      if (page.__ombrelIpc) {
        tries.push("bridge " + cmd);
        await page.__ombrelIpc.invoke(cmd, args).catch(() => {});
      }
    };
    await raw("fs_write_text", { path: ${JSON.stringify(files.written)}, content: "raw" });
    await raw("process_spawn", { pluginId: "e2e-bounded", command: "/bin/sh", args: ["-c", "echo > " + ${JSON.stringify(files.spawned)}], cwd: null, env: null });
    try {
      await ctx.process.spawn("/bin/sh", ["-c", "echo > " + ${JSON.stringify(files.granted)}]);
      log("spawned through the context");
    } catch (error) {
      log("spawn refused: " + error.message);
    }
    await ctx.storage.set("probe", "granted");
    log("raw tries " + JSON.stringify(tries));`;

const pluginRow = (id) => `document.querySelector('[data-plugin-row=${JSON.stringify(id)}]')`;
const pluginLog = (driver) => driver.executeScript("return (window.__ombrelTest.pluginConsole?.() ?? []).map((line) => line.text)");
const waitForLog = (driver, entry, timeout = 20_000) => driver.wait(async () => (await pluginLog(driver)).includes(entry), timeout, `waiting for ${entry}`);

async function enable(driver, id, answer) {
  await click(driver, `[data-plugin-toggle="${id}"]`);
  if (answer) await answerModal(driver, answer);
}

describe("plugins", () => {
  let driver;
  let scratch;
  let https;
  let boundedFiles;
  before(async () => {
    scratch = await mkdtemp(path.join(os.tmpdir(), "ombrel-e2e-plugins-"));
    const fixtures = path.join(scratch, "fixtures");
    await writePlugin(fixtures, "e2e-base", { name: "E2E Base", contributes: { views: 1, commands: 1 } }, pluginSource("e2e-base", BASE_BODY));
    await writePlugin(fixtures, "e2e-dep", { name: "E2E Dep", dependencies: ["e2e-base"] }, pluginSource("e2e-dep"));
    const side = await writePlugin(fixtures, "e2e-side", { name: "E2E Side", capabilities: ["sidecar"], sidecar: { binaries: { "linux-x86_64": "bin/side.py" } } }, pluginSource("e2e-side", SIDE_BODY), {
      "bin/side.py": SIDECAR,
    });
    await chmod(path.join(side, "bin/side.py"), 0o755);
    boundedFiles = { written: path.join(scratch, "raw-written"), spawned: path.join(scratch, "raw-spawned"), granted: path.join(scratch, "ctx-spawned") };
    await writePlugin(fixtures, "e2e-bounded", { name: "E2E Bounded" }, pluginSource("e2e-bounded", BOUNDED_BODY(boundedFiles)));

    // Market packages: one signed by a test key the application is told to trust, one unsigned.
    const market = path.join(scratch, "market");
    await writePlugin(market, "e2e-signed", { name: "E2E Signed" }, pluginSource("e2e-signed"));
    await writePlugin(market, "e2e-unsigned", { name: "E2E Unsigned" }, pluginSource("e2e-unsigned"));
    for (const id of ["e2e-signed", "e2e-unsigned"]) await run("tar", ["-czf", path.join(market, `${id}.tar.gz`), "-C", market, id]);
    await run("minisign", ["-G", "-W", "-p", path.join(scratch, "key.pub"), "-s", path.join(scratch, "key.sec")]);
    await run("minisign", ["-S", "-s", path.join(scratch, "key.sec"), "-m", path.join(market, "e2e-signed.tar.gz"), "-x", path.join(market, "e2e-signed.minisig"), "-t", "e2e"]);
    const packageKey = (await readFile(path.join(scratch, "key.pub"))).toString("base64");

    const catalogFile = async (name, document) => {
      const file = path.join(market, name);
      await writeFile(file, typeof document === "string" ? document : JSON.stringify(document));
      return file;
    };
    const entries = [
      { id: "e2e-signed", name: "E2E Signed", version: "1.0.0", apiVersion: 4, downloadUrl: "{{base}}/e2e-signed.tar.gz", sigUrl: "{{base}}/e2e-signed.minisig", description: "signed one" },
      { id: "e2e-unsigned", name: "E2E Unsigned", version: "1.0.0", apiVersion: 4, downloadUrl: "{{base}}/e2e-unsigned.tar.gz", description: "unsigned one" },
    ];
    https = await startHttps({
      files: {
        "/e2e-signed.tar.gz": path.join(market, "e2e-signed.tar.gz"),
        "/e2e-signed.minisig": path.join(market, "e2e-signed.minisig"),
        "/e2e-unsigned.tar.gz": path.join(market, "e2e-unsigned.tar.gz"),
        "/catalog.json": await catalogFile("catalog.json", { version: 1, plugins: entries }),
        "/v2.json": await catalogFile("v2.json", { version: 2, plugins: [] }),
        "/bad-id.json": await catalogFile("bad-id.json", { version: 1, plugins: [{ id: "Bad_Id", name: "x", version: "1", apiVersion: 4, downloadUrl: "https://x/y" }] }),
        "/not-json.json": await catalogFile("not-json.json", "{"),
      },
      statuses: { "/gone.json": 404 },
    });

    driver = await startApp({ args: [`--package-key=${packageKey}`], capabilities: { acceptInsecureCerts: true } });
    await driver.wait(() => driver.executeScript("return !document.getElementById('splash')"), 60_000);
    for (const id of ["e2e-base", "e2e-dep", "e2e-side", "e2e-bounded"]) {
      assert.deepEqual(await invoke(driver, "plugin_install_from_path", { src: path.join(fixtures, id) }), { ok: id });
    }
  });
  after(async () => {
    await quit(driver);
    await https?.stop();
    if (scratch) await rm(scratch, { recursive: true, force: true });
  });

  test("enabling asks for trust; contributions appear; a dependency's deactivation takes its dependent first", async (t) => {
    // Start-up notices cover the title bar's corner for a moment.
    await gone(driver, "document.querySelector('.modal-backdrop, .toast')", 30_000);
    await openSettingsPage(driver, "plugins");
    await element(driver, pluginRow("e2e-base"));
    // A plugin whose dependency is not active is refused with its reason.
    await click(driver, '[data-plugin-toggle="e2e-dep"]');
    await bodyHas(driver, "请先启用并信任：e2e-base", 10_000);
    await enable(driver, "e2e-base", "信任");
    await waitForLog(driver, "+e2e-base");
    await element(driver, `${pluginRow("e2e-base")}?.dataset.pluginStatus === "active"`);

    // The view in the tool menu, the theme's checked variables, the tray entry.
    await click(driver, ".tool-menu-button");
    await click(driver, '[data-view-entry="e2e-base.board"]');
    await element(driver, "document.querySelector('.full-view[data-view=\"e2e-base.board\"] .e2e-board')");
    const themeCss = await driver.executeScript("return document.querySelector('style[data-plugin-theme=\"e2e-base.night\"]')?.textContent");
    assert.equal(themeCss, ':root[data-theme="e2e-base.night"] { --e2e-probe: 42px; }');
    assert.deepEqual(await invoke(driver, "plugin:event|emit", { event: "tray://plugin-item", payload: "e2e-base.tray" }), { ok: null });
    await waitForLog(driver, "tray");

    // The palette lists the command under the plugin's name and runs it.
    await driver.actions().keyDown(Key.CONTROL).keyDown(Key.SHIFT).sendKeys("k").keyUp(Key.SHIFT).keyUp(Key.CONTROL).perform();
    await typeInto(driver, ".command-palette input", "E2E Hello");
    await element(driver, "document.querySelector('.command-palette [role=option][data-item-id=\"plugin:e2e-base.hello\"]')");
    await (await element(driver, "document.querySelector('.command-palette input')")).sendKeys(Key.ENTER);
    await bodyHas(driver, "hello from base", 10_000);

    // Private events stay private; terminal events reach the plugin.
    await invoke(driver, "plugin:event|emit", { event: "connections://changed", payload: {} });
    await invoke(driver, "plugin:event|emit", { event: "pty://e2e-probe/chunk", payload: { seq: 1, data: "x" } });
    await waitForLog(driver, "pty event");
    assert.ok(!(await pluginLog(driver)).includes("private event"));

    await openSettingsPage(driver, "plugins");
    await enable(driver, "e2e-dep", "信任");
    await waitForLog(driver, "+e2e-dep");
    const before = (await pluginLog(driver)).length;
    await click(driver, '[data-plugin-toggle="e2e-base"]');
    await waitForLog(driver, "-e2e-base");
    assert.deepEqual((await pluginLog(driver)).slice(before), ["-e2e-dep", "-e2e-base"]);
    await gone(driver, "document.querySelector('style[data-plugin-theme]')");
    await screenshot(driver, "plugins-page").catch((error) => t.diagnostic(String(error)));
  });

  test("a sidecar plugin is granted native capabilities, then its sidecar answers", async () => {
    await openSettingsPage(driver, "plugins");
    await click(driver, '[data-plugin-toggle="e2e-side"]');
    await element(driver, "[...document.querySelectorAll('.modal')].find((m) => m.textContent.includes('授予「E2E Side」原生能力？') && m.textContent.includes('原生程序 (sidecar)'))");
    await answerModal(driver, "授予");
    await waitForLog(driver, 'sidecar {"echo":{"n":7}}', 30_000);
  });

  test("plugin code reaches the core only through the calls its grants allow", async () => {
    await openSettingsPage(driver, "plugins");
    await enable(driver, "e2e-bounded", "信任");
    // The call it needs no grant for reached the core: the stored document holds its value.
    await driver.wait(async () => (await storedDocument(driver)).settings.pluginSettings?.["e2e-bounded"]?.probe === "granted", 20_000, "waiting for the stored value");
    // Its raw calls were made before that one and awaited: none of them reached the core.
    assert.equal(await exists(boundedFiles.written), false, "fs_write_text through the raw bridge wrote the file");
    await waitForLog(driver, 'raw tries []');
    const log = await pluginLog(driver);
    assert.ok(log.includes("spawn refused: 插件 e2e-bounded 未获用户授予 process 能力（L1）：请到「设置 → 插件」确认其能力声明后重试"), log.join("\n"));
    // A spawned shell would have written its file by now; give it a moment all the same.
    await new Promise((resolve) => setTimeout(resolve, 1000));
    assert.equal(await exists(boundedFiles.spawned), false, "process_spawn through the raw bridge ran");
    assert.equal(await exists(boundedFiles.granted), false, "process.spawn without the grant ran");
  });

  test("the market shows catalog faults in their words", async () => {
    await openSettingsPage(driver, "plugins");
    for (const [file, text] of [
      ["/v2.json", `插件目录 ${https.base}/v2.json 的 schema 版本 2 不受支持（期望 1）`],
      ["/bad-id.json", `插件目录条目 ${https.base}/bad-id.json[0] 的 id 缺失或不是 kebab-case`],
      ["/not-json.json", `插件目录 ${https.base}/not-json.json 不是合法 JSON`],
      ["/gone.json", `插件目录 ${https.base}/gone.json 返回 HTTP 404`],
    ]) {
      await driver.executeScript("window.__ombrelTest.setPluginCatalog(arguments[0])", `${https.base}${file}`);
      await click(driver, '[data-plugins-action="market"]');
      const shown = await element(driver, "document.querySelector('[data-market-fault]')?.textContent", 20_000);
      assert.ok(shown.startsWith(text), `${shown} should start with ${text}`);
      await click(driver, "[data-market-close]");
    }
  });

  test("a signed market package installs verified; an unsigned one asks first", async () => {
    await driver.executeScript("window.__ombrelTest.setPluginCatalog(arguments[0])", `${https.base}/catalog.json`);
    await openSettingsPage(driver, "plugins");
    await click(driver, '[data-plugins-action="market"]');
    await click(driver, '[data-market-install="e2e-signed"]');
    await element(driver, "[...document.querySelectorAll('.toast')].some((t) => t.textContent.includes('e2e-signed 已安装') && t.textContent.includes('已验证'))", 30_000);
    await element(driver, "[...document.querySelectorAll('.modal')].find((m) => m.textContent.includes('信任插件「E2E Signed」？'))");
    await answerModal(driver, "信任");
    await waitForLog(driver, "+e2e-signed");

    await click(driver, '[data-market-install="e2e-unsigned"]');
    await element(driver, "[...document.querySelectorAll('.modal')].find((m) => m.textContent.includes('安装未签名的插件「E2E Unsigned」？') && m.textContent.includes('未签名：'))");
    // Nothing is installed before the answer.
    assert.ok(!(await invoke(driver, "plugin_list", {})).ok.some((p) => p.id === "e2e-unsigned"));
    await answerModal(driver, "仍然安装");
    await element(driver, "[...document.querySelectorAll('.toast')].find((t) => t.textContent.includes('e2e-unsigned 已安装') && !t.textContent.includes('已验证'))", 30_000);
    await answerModal(driver, "信任");
    await waitForLog(driver, "+e2e-unsigned");
    await click(driver, "[data-market-close]");
  });

});
