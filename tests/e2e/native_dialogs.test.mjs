// GTK's own file dialogs in the real window under Xvfb, answered through xdotool as a user
// would (no window manager runs there, so the dialog is focused first): a typed path is the
// answer of pick_local_file, Escape answers null, and a save dialog proposes the given name.
import assert from "node:assert/strict";
import { mkdir, writeFile } from "node:fs/promises";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { answerDialog, DIALOG_SCRIPT_TIMEOUT_MS, pressKey, typePath } from "./native_dialog.mjs";
import { quit, startApp } from "./support.mjs";

describe("native file dialogs", () => {
  let driver;
  const folder = path.join(process.env.HOME, "dialog-files");
  const picked = path.join(folder, "session.cast");
  before(async () => {
    await mkdir(folder, { recursive: true });
    await writeFile(picked, '{"version": 2, "width": 80, "height": 24}\n');
    driver = await startApp({ fullLeakStacks: true });
    // The async scripts below wait while a person (xdotool) answers the dialog.
    await driver.manage().setTimeouts({ script: DIALOG_SCRIPT_TIMEOUT_MS });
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
    await answerDialog("Open File", typePath(picked));
    assert.deepEqual(await reply, { ok: picked });

    const dismissed = call("pick_local_file", {});
    await answerDialog("Open File", pressKey("Escape"));
    assert.deepEqual(await dismissed, { ok: null });
  });

  test("a save dialog proposes the default name", async () => {
    const reply = call("pick_local_save_path", { defaultName: "rec.cast", extensions: ["cast"] });
    await answerDialog("Save File", pressKey("Return"));
    const { ok } = await reply;
    assert.equal(path.basename(ok ?? ""), "rec.cast", JSON.stringify(ok));
  });
});
