// The window's start-up: from launch (and from the page's navigation start) to the first
// shell prompt drawn in the first terminal, then, once it has settled, the resident memory
// (RSS and PSS) of the core and of each WebKit process under it. Baseline, in the same run
// and measured the same way: bare_terminal_window, a WebKitGTK window of our own with a bare
// xterm.js terminal on a PTY running the same shell, once with xterm.js's default renderer
// and once with its WebGL renderer (the one our terminals use).
// Each round starts both from empty data folders. Run by build/bench/bench_window_startup,
// once per round; window_startup_summary.mjs adds the medians.
import { createHash } from "node:crypto";
import { appendFile, copyFile, mkdir, readFile, readdir, rm, writeFile } from "node:fs/promises";
import path from "node:path";
import { test } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";

import { appProcesses, quit, startApp, startSession } from "../tests/e2e/support.mjs";

const SETTLE_MS = Number(process.env.OMBREL_BENCH_STARTUP_SETTLE_MS ?? 4000);
const SHELL = process.env.OMBREL_BENCH_SHELL ?? "/bin/bash";
const PROMPT_LIMIT_MS = 90_000;
const APP_ID = "cn.brightfen.ombrel";
// A font file that stands in for the three fetched CJK fonts, as if the font cache held them
// (a user's usual case once they were downloaded once); unset, the cache is empty.
const CACHED_FONT = process.env.OMBREL_BENCH_STARTUP_CACHED_FONT ?? "";
const CACHED_FONT_NAMES = ["NotoSansSCVariable.woff2", "SarasaTermSC-Regular.woff2", "SarasaTermSC-Bold.woff2"];

// Both clocks the figures need in epoch milliseconds: the kernel counts a process's start in
// clock ticks since boot, the page reports wall-clock times.
async function bootEpochMs() {
  const uptime = Number((await readFile("/proc/uptime", "utf8")).split(" ")[0]);
  return Date.now() - uptime * 1000;
}
const CLOCK_TICKS = 100; // USER_HZ on Linux

async function processStartEpochMs(pid) {
  const stat = await readFile(`/proc/${pid}/stat`, "utf8");
  const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  return (await bootEpochMs()) + (Number(fields[19]) / CLOCK_TICKS) * 1000;
}

async function parentsByPid() {
  const parents = new Map();
  for (const entry of await readdir("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = await readFile(`/proc/${entry}/stat`, "utf8");
      parents.set(Number(entry), Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]));
    } catch {
      // ended while it was looked at
    }
  }
  return parents;
}

async function descendants(root) {
  const parents = await parentsByPid();
  const found = [];
  const walk = (pid) => {
    for (const [child, parent] of parents) {
      if (parent === pid) {
        found.push(child);
        walk(child);
      }
    }
  };
  walk(root);
  return found;
}

const kib = (text, field) => Number(new RegExp(`^${field}:\\s+(\\d+) kB`, "m").exec(text)?.[1] ?? 0);

async function processMemory(pid) {
  const [status, rollup, comm] = await Promise.all([
    readFile(`/proc/${pid}/status`, "utf8"),
    readFile(`/proc/${pid}/smaps_rollup`, "utf8"),
    readFile(`/proc/${pid}/comm`, "utf8"),
  ]);
  return { pid, name: comm.trim(), rssKiB: kib(status, "VmRSS"), pssKiB: kib(rollup, "Pss") };
}

const mib = (kibValue) => Number((kibValue / 1024).toFixed(1));

// When the window's page process started (epoch ms): the part of the time before navigation
// that is the window's own, before WebKit loads the page.
async function webProcessStartEpochMs(root) {
  const starts = [];
  for (const pid of await descendants(root)) {
    try {
      if ((await readFile(`/proc/${pid}/comm`, "utf8")).trim() === "WebKitWebProces") starts.push(await processStartEpochMs(pid));
    } catch {
      // ended while it was looked at
    }
  }
  return starts.length ? Math.min(...starts) : Number.NaN;
}
const msOrNull = (value) => (Number.isFinite(value) ? Math.round(value) : null);

// The window is the root process and its WebKit processes; the shell and helpers such as the
// sandbox's are listed apart, since both windows run the same ones.
async function windowMemory(root) {
  const processes = [];
  for (const pid of [root, ...(await descendants(root))]) {
    try {
      processes.push(await processMemory(pid));
    } catch {
      // ended while it was looked at
    }
  }
  const part = (pred) => processes.filter(pred);
  const sum = (list, key) => list.reduce((total, p) => total + p[key], 0);
  const core = part((p) => p.pid === root);
  const webkit = part((p) => p.pid !== root && p.name.startsWith("WebKit"));
  const other = part((p) => p.pid !== root && !p.name.startsWith("WebKit"));
  const windowProcesses = [...core, ...webkit];
  return {
    rssMiB: mib(sum(windowProcesses, "rssKiB")),
    pssMiB: mib(sum(windowProcesses, "pssKiB")),
    coreRssMiB: mib(sum(core, "rssKiB")),
    corePssMiB: mib(sum(core, "pssKiB")),
    webkit: webkit.map((p) => ({ name: p.name, rssMiB: mib(p.rssKiB), pssMiB: mib(p.pssKiB) })),
    otherRssMiB: mib(sum(other, "rssKiB")),
    others: [...new Set(other.map((p) => p.name))],
  };
}

// A fresh data folder holding one local profile that starts the benchmark's shell (and the
// cached fonts, when asked for); gives the application's extra arguments.
async function freshAppData() {
  const data = path.join(process.env.XDG_DATA_HOME, APP_ID);
  await rm(data, { recursive: true, force: true });
  await rm(path.join(process.env.XDG_CACHE_HOME, APP_ID), { recursive: true, force: true });
  await mkdir(data, { recursive: true });
  const profile = { id: "local", name: "", shell: SHELL, loginShell: true, env: [], startupScript: "", cwd: "" };
  await writeFile(path.join(data, "config.json"), JSON.stringify({ version: 11, hosts: { hosts: [], localProfiles: [profile] } }));
  if (!CACHED_FONT) return [];
  // The cache's layout: <data>/fonts/<sha256>/<file>, valid when size and digest match the manifest.
  const bytes = await readFile(CACHED_FONT);
  const sha256 = createHash("sha256").update(bytes).digest("hex");
  const manifest = path.join(process.env.OMBREL_E2E_SCRATCH, "bench-font-manifest.json");
  await writeFile(manifest, JSON.stringify(CACHED_FONT_NAMES.map((file) => ({ file, bytes: bytes.length, sha256 }))));
  await mkdir(path.join(data, "fonts", sha256), { recursive: true });
  for (const file of CACHED_FONT_NAMES) await copyFile(CACHED_FONT, path.join(data, "fonts", sha256, file));
  return [`--font-manifest=${manifest}`];
}

// The page's own record of the first prompt drawn; a build without it is watched from the
// page, one animation frame at a time, for its first terminal text (from when the page was
// ready for WebDriver, so a prompt drawn before that counts late).
async function firstPrompt(driver) {
  const recorded = await driver.executeScript("return typeof window.__ombrelTest.firstPrompt === 'function'");
  if (recorded) return driver.wait(() => driver.executeScript("return window.__ombrelTest.firstPrompt()"), PROMPT_LIMIT_MS, "first prompt drawn");
  await driver.manage().setTimeouts({ script: PROMPT_LIMIT_MS });
  return driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const poll = () => (window.__ombrelTest.terminalText() || "").trim()
       ? requestAnimationFrame(() => done({ promptAt: performance.timeOrigin + performance.now(), navigationStart: performance.timeOrigin, terminalAt: NaN }))
       : requestAnimationFrame(poll);
     poll();`,
  );
}

async function measureWindow() {
  const args = await freshAppData();
  const driver = await startApp({ args });
  try {
    const prompt = await firstPrompt(driver);
    const [pid] = await appProcesses();
    if (!pid) throw new Error("the application's process was not found");
    const launchedAt = await processStartEpochMs(pid);
    const webProcessAt = await webProcessStartEpochMs(pid);
    const splashWatched = await driver.executeScript("return typeof window.__ombrelTest.splashGoneAt === 'function'");
    const splashGoneAt = splashWatched
      ? await driver.wait(() => driver.executeScript("return window.__ombrelTest.splashGoneAt()"), PROMPT_LIMIT_MS, "splash gone")
      : Number.NaN;
    const loaded = await driver.executeScript(
      `const nav = performance.getEntriesByType("navigation")[0];
       return { fonts: [...document.fonts].filter((f) => f.status !== "unloaded").map((f) => f.family + " " + f.status),
                resources: performance.getEntriesByType("resource").length,
                domContentLoadedMs: nav ? Math.round(nav.domContentLoadedEventEnd) : null,
                marks: Object.fromEntries(performance.getEntriesByType("mark").filter((m) => m.name.startsWith("ombrel:"))
                  .reverse().map((m) => [m.name.slice(7), Math.round(m.startTime)])) }`,
    );
    await sleep(SETTLE_MS);
    return {
      launchToPromptMs: Math.round(prompt.promptAt - launchedAt),
      navigationToPromptMs: Math.round(prompt.promptAt - prompt.navigationStart),
      launchToWebProcessMs: msOrNull(webProcessAt - launchedAt),
      // Where the time went: the page's own start, then the terminal's (shell, output, drawing).
      navigationToDomContentLoadedMs: loaded.domContentLoadedMs,
      navigationToTerminalMs: Number.isFinite(prompt.terminalAt) ? Math.round(prompt.terminalAt - prompt.navigationStart) : null,
      // The page's start-up stages (ms after navigation start), the first of each name.
      stagesMs: loaded.marks,
      // The splash covers the terminal until then (its animation has a fixed timeline).
      launchToSplashGoneMs: Number.isFinite(splashGoneAt) ? Math.round(splashGoneAt - launchedAt) : null,
      ...(await windowMemory(pid)),
      fontsAtPrompt: loaded.fonts,
      resourcesAtPrompt: loaded.resources,
    };
  } finally {
    await quit(driver);
  }
}

// Starts the bare window through the driver, as the window is started (both then carry the
// driver's session set-up), waits for the page's record of its first prompt, measures, and
// ends the session.
async function measureBare(round, webgl) {
  const dataDir = path.join(process.env.OMBREL_E2E_SCRATCH, `bare-${round}-${webgl ? "webgl" : "dom"}`);
  await rm(dataDir, { recursive: true, force: true });
  await mkdir(dataDir, { recursive: true });
  const binary = process.env.OMBREL_BENCH_BARE_WINDOW;
  const args = [`--xterm-dir=${process.env.OMBREL_BENCH_XTERM_DIR}`, `--shell=${SHELL}`, `--data-dir=${dataDir}`, "--automation", ...(webgl ? ["--webgl"] : [])];
  const capabilities = { browserName: "bare_terminal_window", "webkitgtk:browserOptions": { binary, args } };
  const driver = await startSession(capabilities);
  try {
    const prompt = await driver.wait(() => driver.executeScript("return window.__barePrompt || null"), PROMPT_LIMIT_MS, "the bare window's first prompt");
    const [pid] = await appProcesses(binary);
    if (!pid) throw new Error("the bare window's process was not found");
    const launchedAt = await processStartEpochMs(pid);
    const webProcessAt = await webProcessStartEpochMs(pid);
    await sleep(SETTLE_MS);
    return {
      launchToPromptMs: Math.round(prompt.promptAt - launchedAt),
      navigationToPromptMs: Math.round(prompt.promptAt - prompt.navigationStart),
      launchToWebProcessMs: msOrNull(webProcessAt - launchedAt),
      ...(await windowMemory(pid)),
    };
  } finally {
    await Promise.race([driver.quit().catch(() => {}), sleep(10_000, undefined, { ref: false })]);
  }
}

// One round per run of the harness (the harness gives each test file 180 s, which a loaded
// machine's rounds would not share); the shell script runs the rounds and the summary.
const ROUND = Number(process.env.OMBREL_BENCH_STARTUP_ROUND ?? 1);

test(`window start-up against a bare WebKitGTK terminal, round ${ROUND}`, async (t) => {
  // The order alternates, so that neither side always meets the warmer caches.
  const first = ROUND % 2 === 1;
  const result = { round: ROUND };
  if (first) result.window = await measureWindow();
  result.bare = await measureBare(ROUND, false);
  result.bareWebgl = await measureBare(ROUND, true);
  if (!first) result.window = await measureWindow();
  const line = JSON.stringify(result) + "\n";
  t.diagnostic(line);
  if (process.env.OMBREL_BENCH_RESULT) await appendFile(process.env.OMBREL_BENCH_RESULT, line);
});
