// The emoji picker in the real window: in the session editor, "🐱" is found through the
// Chinese search word "猫" and chosen; after saving, the host's card shows it, drawn in the
// shipped emoji font (an image whose alt text is the emoji), and config.json holds it.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { answerModal, clickFound, createHost, element, gone, storedHost, typeInto } from "./editor_support.mjs";
import { quit, screenshot, startApp } from "./support.mjs";

const HOST_NAME = "e2e emoji host";
const CAT = "🐱";
// Emoji go into page scripts as code points, which survive the driver's transport whatever
// its text handling. Items keep the catalog's form, which may carry U+FE0F.
const literal = (text) => `String.fromCodePoint(${[...text].map((c) => c.codePointAt(0)).join(", ")})`;
const pickerItem = (emoji) => `[...document.querySelectorAll('.emoji-picker [data-emoji]')].find((e) => e.dataset.emoji.replace(/\\uFE0F/g, "") === ${literal(emoji)})`;

describe("emoji picker", () => {
  let driver;
  let hostId;
  before(async () => {
    driver = await startApp();
    await driver.wait(() => driver.executeScript("return !document.getElementById('splash')"), 15_000);
  });
  after(async () => {
    // Later files in the same run start without this host.
    if (hostId) {
      await clickFound(driver, `document.querySelector('.connection-center .host-card[data-host-id="${hostId}"] .host-delete')`).catch(() => {});
      await answerModal(driver, "删除").catch(() => {});
      await gone(driver, `document.querySelector('.connection-center .host-card[data-host-id="${hostId}"]')`).catch(() => {});
      // The card goes first; the window is closed only once the core's document has lost it.
      await driver.wait(async () => !(await storedHost(driver, hostId)), 10_000).catch(() => {});
    }
    await quit(driver);
  });

  test("a cat chosen through the search word 猫 is the saved host's icon", async () => {
    const card = await createHost(driver, { name: HOST_NAME, port: 22, username: "e2e", authType: "agent" }, async () => {
      await clickFound(driver, "document.querySelector('.session-editor .emoji-picker-button')");
      await element(driver, "document.querySelector('.emoji-picker .emoji-search')", 30_000);
      // The suggested tab comes first, led by the default icons of local profiles and hosts.
      await element(driver, pickerItem("💻"), 30_000);
      await typeInto(driver, ".emoji-picker .emoji-search", "猫");
      await element(driver, pickerItem(CAT), 30_000);
      await screenshot(driver, "emoji-picker.png");
      await clickFound(driver, pickerItem(CAT));
      await gone(driver, "document.querySelector('.emoji-picker')");
      assert.equal(await driver.executeScript("return document.querySelector('.session-editor .emoji-picker-button').dataset.value"), CAT);
    });
    hostId = await card.getAttribute("data-host-id");

    const icon = `document.querySelector('.connection-center .host-card[data-host-id="${hostId}"] .host-icon')`;
    assert.equal(await driver.executeScript(`return ${icon}.dataset.emoji`), CAT);
    // Drawn on a canvas once the font has loaded; the character stands in until then.
    await element(driver, `(() => { const img = ${icon}.querySelector('img.emoji-icon'); return img?.alt === ${literal(CAT)} && img.src.startsWith('data:image/png') && img.complete && img.naturalWidth === 128; })()`, 30_000);
    assert.equal((await driver.wait(() => storedHost(driver, hostId), 10_000)).emoji, CAT);
  });
});
