// Shared helpers: one WebDriver session per test file, commands called through the page's
// own bridge object, screenshots of what was really painted.
import { readFile, readdir, readlink, writeFile } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { setTimeout as sleep } from "node:timers/promises";

import { Builder } from "selenium-webdriver";

const timeout = (ms, what) =>
  new Promise((_, reject) => setTimeout(() => reject(new Error(`${what} took longer than ${ms} ms`)), ms).unref());

// A page that re-renders can drop a node between the script that finds it and the handle the
// driver makes of it; such a poll simply counts as "not yet".
const isStale = (error) => error?.name === "StaleElementReferenceError";
const STALE = Symbol("stale");
async function poll(driver, script) {
  try {
    return await driver.executeScript(`return ${script}`);
  } catch (error) {
    if (isStale(error)) return STALE;
    throw error;
  }
}

export const element = (driver, script, timeout = 10_000) =>
  driver.wait(async () => {
    const found = await poll(driver, script);
    return (found !== STALE && found) || false;
  }, timeout, `waiting for ${script}`);
export const gone = (driver, script, timeout = 10_000) =>
  driver.wait(async () => {
    const found = await poll(driver, script);
    return found !== STALE && !found;
  }, timeout, `waiting until there is no ${script}`);

// Acts on what the script finds, finding it again when a re-render replaced it first.
export async function withFound(driver, script, act, timeout = 10_000) {
  await driver.wait(async () => {
    try {
      await act(await element(driver, script, timeout));
      return true;
    } catch (error) {
      if (isStale(error)) return false;
      throw error;
    }
  }, timeout, `acting on ${script}`);
}

export const clickFound = (driver, script, timeout = 10_000) => withFound(driver, script, (found) => found.click(), timeout);

const fullLeakStacksLauncher = fileURLToPath(new URL("./full_leak_stacks.sh", import.meta.url));

// `options.args` go after the usual ones; `options.capabilities` join the session's.
// `options.fullLeakStacks` starts the application through full_leak_stacks.sh: for files
// whose windows open GTK's own dialogs, which grow GLib's quark table (see lsan.supp).
export async function startApp(options = {}) {
  // One instance per session bus: an application left over from an earlier session would
  // take this launch over and the session would never start.
  await endLeftoverApps();
  const capabilities = {
    browserName: "ombrel",
    "webkitgtk:browserOptions": { binary: options.fullLeakStacks ? fullLeakStacksLauncher : process.env.OMBREL_BINARY, args: ["--automation", "--test-commands", ...(options.args ?? [])] },
    ...(options.capabilities ?? {}),
  };
  const driver = await Promise.race([startSession(capabilities), timeout(30_000, "starting a session")]);
  await driver.manage().setTimeouts({ script: 15_000 });
  await waitForPage(driver);
  return driver;
}

// A session of the driver with a program it starts (the application, or a benchmark's
// baseline window).
export function startSession(capabilities) {
  return new Builder().usingServer(process.env.OMBREL_WEBDRIVER_URL).withCapabilities(capabilities).build();
}

// Waits until the interface has started and rendered its main view.
export async function waitForPage(driver) {
  await driver.wait(() => driver.executeScript("return !!window.__ombrelIpc && !!document.querySelector('.main-view')"), 15_000);
}

// The text of a terminal's buffer (the WebGL renderer draws none into the page).
export function terminalText(driver, paneId) {
  return driver.executeScript("return window.__ombrelTest.terminalText(arguments[0])", paneId ?? null);
}

export async function waitForTerminalText(driver, predicate, timeoutMs = 15_000, paneId) {
  let last = null;
  try {
    await driver.wait(async () => predicate((last = await terminalText(driver, paneId)) ?? ""), timeoutMs);
  } catch (error) {
    throw new Error(`terminal text never matched; last seen:\n${last}`, { cause: error });
  }
  return last;
}

// Ends the session and waits for the application to exit; a page that crashed can leave
// quit() unanswered, which must not hold up the whole run.
export async function quit(driver) {
  if (driver) await Promise.race([driver.quit().catch(() => {}), sleep(10_000, undefined, { ref: false })]);
  await endLeftoverApps();
}

// The processes the driver started running `binary` (by default the application).
export async function appProcesses(binary = process.env.OMBREL_BINARY) {
  const driverPid = process.env.OMBREL_WEBDRIVER_PID;
  const pids = [];
  for (const entry of await readdir("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = await readFile(`/proc/${entry}/stat`, "utf8");
      const parent = stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1];
      if (parent !== driverPid) continue;
      if ((await readlink(`/proc/${entry}/exe`)) === path.resolve(binary)) pids.push(Number(entry));
    } catch {
      // The process ended while it was being looked at.
    }
  }
  return pids;
}

// Waits for the application to finish exiting (a sanitizer build checks for leaks on the
// way out), then kills by pid whatever outlived that.
async function endLeftoverApps(graceMs = 30_000) {
  const deadline = Date.now() + graceMs;
  let pids = await appProcesses();
  while (pids.length > 0 && Date.now() < deadline) {
    await sleep(100);
    pids = await appProcesses();
  }
  for (const pid of pids) {
    console.error(`e2e: the application (pid ${pid}) outlived its session by ${graceMs} ms and is killed`);
    try {
      process.kill(pid, "SIGKILL");
    } catch {
      // Already gone.
    }
  }
}

// {ok: value} or {err: the exact rejection value}, with the type of a rejection kept.
export function invoke(driver, name, args = {}) {
  return driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     window.__ombrelIpc.invoke(arguments[0], arguments[1]).then(
       (value) => done({ ok: value }),
       (error) => done({ err: error, errType: error instanceof Error ? "Error" : typeof error }));`,
    name,
    args,
  );
}

export async function screenshot(driver, name) {
  // A screenshot shows the last painted frame: let two frames pass first.
  await driver.executeAsyncScript(
    "const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done()));",
  );
  const file = path.join(process.env.OMBREL_E2E_ARTIFACTS, name);
  await writeFile(file, Buffer.from(await driver.takeScreenshot(), "base64"));
  return file;
}
