// The appearance page in the real window: each control changes what the page paints at once,
// and the choice comes back after a restart (it is stored through the core's settings store).
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { clickFound, element, openSettingsPage } from "./editor_support.mjs";
import { invoke, quit, screenshot, startApp } from "./support.mjs";

const splashGone = (driver) => driver.wait(() => driver.executeScript("return !document.getElementById('splash')"), 15_000);

// Relative luminance (0 dark to 1 light) of a computed "rgb(...)" colour.
const LUMINANCE = `const luminance = (colour) => {
  const [r, g, b] = colour.match(/[\\d.]+/g).slice(0, 3).map(Number);
  return (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255;
};`;

// The colours a user sees: the page's background and text, and the settings list's.
const pageColours = (driver) =>
  driver.executeScript(`${LUMINANCE}
    const style = (selector) => getComputedStyle(document.querySelector(selector));
    return {
      background: luminance(style("body").backgroundColor),
      text: luminance(style("body").color),
      entry: luminance(style(".settings-page-entry:not(.active)").color),
      theme: document.documentElement.dataset.theme,
    };`);

const stored = async (driver) => JSON.parse((await invoke(driver, "store_read")).ok).settings;
const waitStored = (driver, key, value) =>
  driver.wait(async () => JSON.stringify((await stored(driver))[key]) === JSON.stringify(value), 10_000, `${key} was not stored as ${JSON.stringify(value)}`);

// A 4 x 2 JPEG, as the image picker stores a chosen picture.
const IMAGE = `(() => {
  const canvas = document.createElement("canvas");
  canvas.width = 4; canvas.height = 2;
  const context = canvas.getContext("2d");
  context.fillStyle = "#c0ffee"; context.fillRect(0, 0, 4, 2);
  return canvas.toDataURL("image/jpeg", 0.85);
})()`;

// Each control: how the user sets it, what it is stored as, and what the page shows for it
// (read by a script; `shown` is the value expected before the change, `changed` after it).
const CONTROLS = [
  {
    name: "accent colour",
    act: (driver) => clickFound(driver, "document.querySelector('[data-accent=green]')"),
    key: "accentColor",
    value: "green",
    // The light theme's own accent until a colour is chosen.
    read: "getComputedStyle(document.querySelector('.theme-card.active')).outlineColor",
    shown: "rgb(47, 111, 224)",
    changed: "rgb(63, 185, 80)",
  },
  {
    name: "interface font size",
    act: async (driver) => {
      await clickFound(driver, "document.querySelector('.appearance-page [data-action=ui-font-larger]')");
      await clickFound(driver, "document.querySelector('.appearance-page [data-action=ui-font-larger]')");
    },
    key: "uiFontSize",
    value: 16,
    // The page's text, and a control's, which has a smaller size of its own.
    read: "[document.body, document.querySelector('.settings-page-entry')].map((e) => Math.round(parseFloat(getComputedStyle(e).fontSize) * 100) / 100)",
    shown: [14, 13],
    changed: [16, 14.86],
  },
  {
    name: "background image",
    act: async (driver) => {
      await clickFound(driver, "document.querySelector('[name=backgroundMode][data-value=image]')");
      await driver.executeScript(`window.__ombrelTest.setSetting("backgroundImage", ${IMAGE})`);
    },
    key: "backgroundMode",
    value: "image",
    read: `(() => {
      const layer = document.querySelector(".app-background");
      if (!layer) return null;
      const style = getComputedStyle(layer);
      return [style.backgroundImage.startsWith('url("data:image/jpeg'), style.opacity];
    })()`,
    shown: null,
    changed: [true, "0.35"],
  },
  {
    name: "transparent terminal background",
    act: (driver) => clickFound(driver, "document.querySelector('[name=transparentBackground]')"),
    key: "transparentBackground",
    value: true,
    // The view around the emulator, and the emulator's own backing layer.
    read: "['.terminal-view', '.terminal-view .xterm-viewport'].map((s) => getComputedStyle(document.querySelector(s)).backgroundColor)",
    shown: ["rgb(13, 17, 23)", "rgb(0, 0, 0)"],
    changed: ["rgba(0, 0, 0, 0)", "rgba(0, 0, 0, 0)"],
  },
  {
    name: "frosted material",
    act: (driver) => clickFound(driver, "document.querySelector('[name=material]')"),
    key: "material",
    value: "frosted",
    read: "getComputedStyle(document.querySelector('.titlebar')).backdropFilter",
    shown: "none",
    changed: "blur(24px) saturate(1.4)",
  },
  {
    name: "sidebar emoji",
    act: (driver) => clickFound(driver, "document.querySelector('[name=sidebarUseEmoji]')"),
    key: "sidebarUseEmoji",
    value: false,
    read: "[...document.querySelectorAll('.page-badges > *')].map((icon) => icon.className)",
    shown: ["page-icon"],
    changed: ["page-glyph"],
  },
];

// The settings as they were before this file, written back at its end: the files after it
// share the data folder and expect the default look.
let original = null;

const readAll = (driver) => Promise.all(CONTROLS.map((control) => driver.executeScript(`return ${control.read}`)));

describe("the appearance page", () => {
  let driver;
  before(async () => {
    driver = await startApp();
    await splashGone(driver);
    original = (await invoke(driver, "store_read")).ok;
    // One local page in the tab bar, for its session icon.
    await element(driver, "document.querySelector('.page-badges > *')", 15_000);
    await openSettingsPage(driver, "appearance");
  });
  after(async () => {
    await quit(driver);
  });

  test("the light theme recolours the page at once", async () => {
    const dark = await pageColours(driver);
    assert.ok(dark.background < 0.2 && dark.text > 0.7, JSON.stringify(dark));
    await clickFound(driver, "document.querySelector('[data-theme-card=light]')");
    await driver.wait(async () => (await pageColours(driver)).background > 0.9, 10_000, "the page stayed dark");
    const light = await pageColours(driver);
    assert.ok(light.text < 0.3 && light.entry < 0.6, JSON.stringify(light));
    assert.equal(light.theme, "light");
    await waitStored(driver, "theme", "light");
    await screenshot(driver, "appearance-light.png");
  });

  test("every other control shows at once", async () => {
    assert.deepEqual(await readAll(driver), CONTROLS.map((control) => control.shown));
    for (const control of CONTROLS) {
      await control.act(driver);
      await driver.wait(
        async () => JSON.stringify(await driver.executeScript(`return ${control.read}`)) === JSON.stringify(control.changed),
        10_000,
        `${control.name}: the page did not change`,
      );
      await waitStored(driver, control.key, control.value);
    }
  });

  test("the page fits both window sizes", async () => {
    for (const [width, height] of [[1080, 700], [1280, 820]]) {
      await driver.manage().window().setRect({ width, height });
      await driver.wait(() => driver.executeScript("return innerWidth === arguments[0] && innerHeight === arguments[1]", width, height), 10_000, `the window is not ${width}x${height}`);
      const overflow = await driver.executeScript(`const body = document.querySelector(".settings-body");
        const right = body.getBoundingClientRect().right;
        return {
          scroll: body.scrollWidth - body.clientWidth,
          outside: [...body.querySelectorAll("button, input, select")].filter((c) => c.getBoundingClientRect().right > right + 0.5).map((c) => c.outerHTML.slice(0, 80)),
        };`);
      assert.deepEqual(overflow, { scroll: 0, outside: [] }, `${width}x${height}`);
      await screenshot(driver, `appearance-${width}x${height}.png`);
    }
  });
});

describe("a restarted application", () => {
  test("shows the stored appearance", async () => {
    const driver = await startApp();
    try {
      await splashGone(driver);
      await element(driver, "document.querySelector('.page-badges > *')", 15_000);
      await openSettingsPage(driver, "appearance");
      const colours = await pageColours(driver);
      assert.ok(colours.background > 0.9 && colours.text < 0.3, JSON.stringify(colours));
      assert.equal(colours.theme, "light");
      assert.equal(await driver.executeScript("return localStorage.getItem('ombrel-theme')"), "light");
      assert.deepEqual(await readAll(driver), CONTROLS.map((control) => control.changed));
      await screenshot(driver, "appearance-restarted.png");
    } finally {
      if (original !== null) assert.deepEqual(await invoke(driver, "store_write", { json: original }), { ok: null });
      await quit(driver);
    }
  });
});
