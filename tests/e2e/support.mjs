// Shared helpers: one WebDriver session per test file, commands called through the page's
// own bridge object, screenshots of what was really painted.
import { writeFile } from "node:fs/promises";
import path from "node:path";

import { Builder } from "selenium-webdriver";

const timeout = (ms, what) =>
  new Promise((_, reject) => setTimeout(() => reject(new Error(`${what} took longer than ${ms} ms`)), ms).unref());

export async function startApp() {
  const capabilities = {
    browserName: "ombrel",
    "webkitgtk:browserOptions": { binary: process.env.OMBREL_BINARY, args: ["--automation", "--test-commands"] },
  };
  const build = new Builder().usingServer(process.env.OMBREL_WEBDRIVER_URL).withCapabilities(capabilities).build();
  const driver = await Promise.race([build, timeout(30_000, "starting a session")]);
  await driver.manage().setTimeouts({ script: 15_000 });
  await waitForPage(driver);
  return driver;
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

// Ends the session; a page that crashed can leave quit() unanswered, which must not hold up
// the whole run.
export async function quit(driver) {
  if (!driver) return;
  await Promise.race([driver.quit(), new Promise((resolve) => setTimeout(resolve, 10_000).unref())]);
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
