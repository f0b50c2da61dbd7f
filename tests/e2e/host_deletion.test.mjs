// Deleting a saved host in the real window: the connection center names the layout that goes
// with it, and the host made in the editor with it as its jump host loses it from its chain.
import assert from "node:assert/strict";
import { readFile, writeFile } from "node:fs/promises";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { answerModal, bodyHas, choose, clickFound, createHost, gone, openView, storedDocument, storedHost } from "./editor_support.mjs";
import { startSshdHost } from "./sshd_host.mjs";
import { quit, startApp } from "./support.mjs";

const ANCHOR_ID = "e2e-deleted-anchor";
const CHAINED_NAME = "e2e chained";
const LAYOUT_NAME = "e2e anchor layout";

// A layout whose pane names the anchor, written before the window loads.
async function seedLayout() {
  const file = path.join(process.env.XDG_DATA_HOME, "cn.brightfen.ombrel", "config.json");
  const document = JSON.parse(await readFile(file, "utf8"));
  const layout = { id: "e2e-layout", name: LAYOUT_NAME, createdAt: 1, updatedAt: 1, hostIds: [ANCHOR_ID], root: { type: "leaf", source: { kind: "ssh", hostId: ANCHOR_ID } } };
  document.layouts = { layouts: [...(document.layouts?.layouts ?? []), layout], snapshot: document.layouts?.snapshot ?? null };
  await writeFile(file, JSON.stringify(document));
}

describe("host deletion", () => {
  let sshd;
  let driver;
  let chainedId;
  before(async () => {
    sshd = await startSshdHost({ hostId: ANCHOR_ID, name: "anchor" });
    await seedLayout();
    driver = await startApp();
    await driver.wait(() => driver.executeScript("return !document.getElementById('splash')"), 15_000);
  });
  after(async () => {
    await quit(driver);
    // The files after this one start without the host made here.
    if (chainedId) await sshd?.request(`forget-host ${chainedId}`);
    await sshd?.close();
  });

  test("deleting a host in the center takes its layout along and clears it from another host's chain", async () => {
    const chained = await createHost(driver, { name: CHAINED_NAME, port: sshd.port, username: sshd.user, authType: "agent" }, () => choose(driver, '.session-editor select[name="addJumpHost"]', ANCHOR_ID));
    chainedId = await chained.getAttribute("data-host-id");
    assert.deepEqual((await driver.wait(() => storedHost(driver, chainedId), 10_000)).jumpChain, [ANCHOR_ID]);
    await clickFound(driver, `document.querySelector('.connection-center .host-card[data-host-id="${ANCHOR_ID}"] .host-delete')`);
    await bodyHas(driver, LAYOUT_NAME, 10_000);
    await answerModal(driver, "删除");
    await gone(driver, `document.querySelector('.connection-center .host-card[data-host-id="${ANCHOR_ID}"]')`);
    await bodyHas(driver, CHAINED_NAME, 10_000);
    await driver.wait(async () => {
      const document = await storedDocument(driver);
      const chained = document.hosts.hosts.find((h) => h.id === chainedId);
      return !document.hosts.hosts.some((h) => h.id === ANCHOR_ID) && (chained.jumpChain ?? []).length === 0 && !document.layouts.layouts.some((l) => l.name === LAYOUT_NAME);
    }, 10_000);
  });
});
