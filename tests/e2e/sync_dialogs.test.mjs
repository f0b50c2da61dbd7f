// The folder sync dialogs of the file transfer view in the real window against a private
// sshd on 127.0.0.1 (logging in as the user running the tests, so that both panes see this
// machine's disk): a one-off comparison applied and checked by SHA-256, a sync rule made in
// the rules dialog and read back from the core and after a reload, and the remote watch
// switch of the files settings page read back from the core after a reload, and that rule
// copying a local edit to the server. The rules made here are deleted at the end: later
// files of the run share the data folder.
import assert from "node:assert/strict";
import { randomBytes } from "node:crypto";
import { mkdir, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { after, before, describe, test } from "node:test";

import { answerModal, click, element, gone, openSettingsPage, openView, typeInto } from "./editor_support.mjs";
import { openFolder, pane, sha256, waitForContent, waitForRemote } from "./file_view_support.mjs";
import { startSshdHost } from "./sshd_host.mjs";
import { invoke, quit, screenshot, startApp, waitForPage } from "./support.mjs";

const HOST_ID = "e2e-sync";
const HOST_NAME = "sync host";
const RULE_NAME = "e2e dialog rule";
const compareDialog = '[data-sync-dialog="compare"]';
const rulesDialog = '[data-sync-dialog="rules"]';
const ruleRow = (name) => `[...document.querySelectorAll('${rulesDialog} .sync-rule')].find((r) => r.querySelector('.sync-rule-name')?.textContent === ${JSON.stringify(name)})`;

async function ok(driver, name, args = {}) {
  const reply = await invoke(driver, name, args);
  assert.ok("ok" in reply, `${name} failed: ${JSON.stringify(reply.err)}`);
  return reply.ok;
}

async function reloadPage(driver) {
  await driver.navigate().refresh();
  await waitForPage(driver);
  // The reloaded page shows its splash over everything until it has started.
  await driver.wait(() => driver.executeScript("return !document.getElementById('splash')"), 60_000);
}

async function openFileView(driver, local, remote) {
  await openView(driver, "files");
  await element(driver, "document.querySelector('.file-transfer-view')", 30_000);
  await waitForRemote(driver, HOST_ID);
  // The home folder arrives on its own; a folder typed before it would be replaced.
  await element(driver, `document.querySelector(${JSON.stringify(pane("local"))})?.dataset.folder`, 30_000);
  await openFolder(driver, "local", local);
  await openFolder(driver, "remote", remote);
}

// A rule that may be running is paused first: the core refuses to delete a running one.
async function deleteRule(driver, snapshot) {
  await invoke(driver, "sync_rule_save", { rule: { ...snapshot.rule, enabled: false } });
  const deadline = Date.now() + 60_000;
  for (;;) {
    const reply = await invoke(driver, "sync_rule_delete", { ruleId: snapshot.rule.id });
    if ("ok" in reply) return;
    if (Date.now() > deadline) throw new Error(`rule ${snapshot.rule.id} could not be deleted: ${JSON.stringify(reply.err)}`);
    await sleep(500);
  }
}

describe("folder sync dialogs", () => {
  let sshd;
  let driver;
  let scratch;
  const folders = {};
  const bytes = { local: randomBytes(64 * 1024), remote: randomBytes(10 * 1024) };

  before(async () => {
    scratch = await mkdtemp(path.join(tmpdir(), "ombrel-e2e-sync-"));
    for (const name of ["compareLocal", "compareRemote", "ruleLocal", "ruleRemote"]) {
      folders[name] = path.join(scratch, name);
      await mkdir(folders[name]);
    }
    await writeFile(path.join(folders.compareLocal, "changed.bin"), bytes.local);
    await writeFile(path.join(folders.compareRemote, "changed.bin"), bytes.remote);
    await writeFile(path.join(folders.compareRemote, "same.txt"), "same\n");
    await writeFile(path.join(folders.compareLocal, "same.txt"), "same\n");
    sshd = await startSshdHost({ hostId: HOST_ID, name: HOST_NAME });
    driver = await startApp();
    await driver.wait(() => driver.executeScript("return !document.getElementById('splash')"), 60_000);
    await openFileView(driver, folders.compareLocal, folders.compareRemote);
  });
  after(async () => {
    try {
      if (driver) {
        const listed = await invoke(driver, "sync_rules_list");
        for (const snapshot of listed.ok ?? []) {
          if (snapshot.rule.hostId === HOST_ID) await deleteRule(driver, snapshot);
        }
      }
    } finally {
      await quit(driver);
      await sshd?.close();
      await rm(scratch, { recursive: true, force: true });
    }
  });

  test("the compare dialog lists a changed file and applying it makes the remote copy equal", async () => {
    await click(driver, '.file-transfer-view [data-action="open-compare"]');
    await click(driver, `${compareDialog} [data-action="compare"]`);
    const changed = `document.querySelector('${compareDialog} [data-change-path="changed.bin"]')`;
    await element(driver, `${changed}?.dataset.action === "changed" && ${changed}.querySelector('input').checked`, 60_000);
    await element(driver, `document.querySelector('${compareDialog} [data-change-path="same.txt"]')?.dataset.action === "unchanged"`);
    await screenshot(driver, "sync-compare-plan.png");

    await click(driver, `${compareDialog} [data-action="sync"]`);
    await answerModal(driver, "确定");
    await waitForContent(path.join(folders.compareRemote, "changed.bin"), sha256(bytes.local));
    await element(driver, `document.querySelector('${compareDialog} [data-result-path="changed.bin"]')?.dataset.outcome === "completed"`, 60_000);
    assert.equal(await readFile(path.join(folders.compareRemote, "same.txt"), "utf8"), "same\n");
    await click(driver, `${compareDialog} [data-action="close"]`);
    await gone(driver, `document.querySelector('${compareDialog}')`);
  });

  test("a rule made in the rules dialog is stored by the core and listed again after a reload", async () => {
    await click(driver, '.file-transfer-view [data-action="open-sync-rules"]');
    await click(driver, `${rulesDialog} [data-action="new-rule"]`);
    // The new rule starts from the selected host and the panes' folders.
    await element(driver, `document.querySelector('${rulesDialog} input[name="name"]')?.value === ${JSON.stringify(`${HOST_NAME}: ${folders.compareRemote}`)}`);
    await typeInto(driver, `${rulesDialog} input[name="name"]`, RULE_NAME);
    await typeInto(driver, `${rulesDialog} input[name="localPath"]`, folders.ruleLocal);
    await typeInto(driver, `${rulesDialog} input[name="remotePath"]`, folders.ruleRemote);
    await typeInto(driver, `${rulesDialog} input[name="intervalSeconds"]`, "2");
    await click(driver, `${rulesDialog} [data-action="save-rule"]`);
    await element(driver, ruleRow(RULE_NAME), 30_000);

    const stored = (await ok(driver, "sync_rules_list")).find((s) => s.rule.name === RULE_NAME);
    assert.ok(stored, "sync_rules_list lists the rule");
    assert.deepEqual(
      { ...stored.rule, id: undefined },
      {
        id: undefined,
        name: RULE_NAME,
        hostId: HOST_ID,
        hostName: HOST_NAME,
        localPath: folders.ruleLocal,
        remotePath: folders.ruleRemote,
        mode: "both",
        excludes: [".git", "node_modules", "*.ombrel-part"],
        intervalSeconds: 2,
        enabled: true,
        propagateDeletes: false,
        conflictPolicy: "manual",
      },
    );

    await reloadPage(driver);
    await openView(driver, "files");
    await click(driver, '.file-transfer-view [data-action="open-sync-rules"]');
    await element(driver, `(${ruleRow(RULE_NAME)})?.dataset.ruleId === ${JSON.stringify(stored.rule.id)}`, 30_000);
    await screenshot(driver, "sync-rules-dialog.png");
    await click(driver, `${rulesDialog} [data-action="close"]`);
    await gone(driver, `document.querySelector('${rulesDialog}')`);
  });

  test("the remote watch switch shows the core's state after a reload", async () => {
    const before = await ok(driver, "sync_remote_watch", {});
    const toggle = "document.querySelector('.files-page input[name=\"syncRemoteWatch\"]')";
    try {
      await openSettingsPage(driver, "files");
      await element(driver, `${toggle}?.dataset.state === ${JSON.stringify(before ? "on" : "off")}`, 30_000);
      await click(driver, '.files-page input[name="syncRemoteWatch"]');
      await driver.wait(async () => (await ok(driver, "sync_remote_watch", {})) === !before, 30_000, "the core takes the switched state");
      await reloadPage(driver);
      await openSettingsPage(driver, "files");
      await element(driver, `${toggle}?.dataset.state === ${JSON.stringify(before ? "off" : "on")}`, 30_000);
    } finally {
      await ok(driver, "sync_remote_watch", { enabled: before });
    }
  });

  // Needs the rule scheduler: the rule made in the dialog above runs on its own.
  test("a rule made in the rules dialog copies a local edit to the server", async () => {
    const edited = randomBytes(8 * 1024);
    await writeFile(path.join(folders.ruleLocal, "edited.bin"), edited);
    // Bounded well inside the file's time limit, so that a rule that never runs fails here.
    await waitForContent(path.join(folders.ruleRemote, "edited.bin"), sha256(edited), 60_000);
    await driver.wait(async () => {
      const snapshot = (await ok(driver, "sync_rules_list")).find((s) => s.rule.name === RULE_NAME);
      return snapshot?.lastRun !== null && !["error", "conflict"].includes(snapshot?.status);
    }, 30_000, "the rule reports its run");
  });
});
