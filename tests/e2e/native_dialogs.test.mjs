// GTK's own file dialogs in the real window under Xvfb, answered through xdotool as a user
// would (no window manager runs there, so the dialog is focused first): a typed path is the
// answer of pick_local_file, Escape answers null, and a save dialog proposes the given name.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { mkdir, writeFile } from "node:fs/promises";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { promisify } from "node:util";

import { quit, startApp } from "./support.mjs";

const run = promisify(execFile);
const xdotool = (...args) => run("xdotool", args, { timeout: 15_000 });
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The dialog's window once it is mapped, by its exact title.
async function dialogWindow(title, limitMs = 60_000) {
  const deadline = Date.now() + limitMs;
  for (;;) {
    const found = await xdotool("search", "--onlyvisible", "--name", `^${title}$`).then(({ stdout }) => stdout.trim().split("\n")[0], () => "");
    if (found) return found;
    if (Date.now() > deadline) throw new Error(`no "${title}" dialog appeared`);
    await pause(200);
  }
}

async function answer(title, ...steps) {
  const window = await dialogWindow(title);
  await xdotool("windowfocus", "--sync", window);
  await pause(300);
  for (const step of steps) {
    await xdotool(...step);
    await pause(500);
  }
}

describe("native file dialogs", () => {
  let driver;
  const folder = path.join(process.env.HOME, "dialog-files");
  const picked = path.join(folder, "session.cast");
  before(async () => {
    await mkdir(folder, { recursive: true });
    await writeFile(picked, '{"version": 2, "width": 80, "height": 24}\n');
    driver = await startApp();
    // The async scripts below wait while a person (xdotool) answers the dialog.
    await driver.manage().setTimeouts({ script: 120_000 });
  });
  after(async () => {
    await quit(driver);
  });

  const call = (name, args) =>
    driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       window.__ombrelIpc.invoke(arguments[0], arguments[1]).then((ok) => done({ ok }), (err) => done({ err }));`,
      name,
      args,
    );

  test("a path typed into the open dialog is the answer; Escape answers null", async () => {
    const reply = call("pick_local_file", { extensions: ["cast", "txt"] });
    await answer("Open File", ["key", "--clearmodifiers", "ctrl+l"], ["type", "--clearmodifiers", "--delay", "30", picked], ["key", "--clearmodifiers", "Return"]);
    assert.deepEqual(await reply, { ok: picked });

    const dismissed = call("pick_local_file", {});
    await answer("Open File", ["key", "--clearmodifiers", "Escape"]);
    assert.deepEqual(await dismissed, { ok: null });
  });

  test("a save dialog proposes the default name", async () => {
    const reply = call("pick_local_save_path", { defaultName: "rec.cast", extensions: ["cast"] });
    await answer("Save File", ["key", "--clearmodifiers", "Return"]);
    const { ok } = await reply;
    assert.equal(path.basename(ok ?? ""), "rec.cast", JSON.stringify(ok));
  });
});
