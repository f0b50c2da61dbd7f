// How the interface is drawn in the real window: controls take the interface's own font,
// emoji come out in colour, and a chosen option stays legible.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { openSettingsPage } from "./editor_support.mjs";
import { clickFound, element, gone, quit, screenshot, startApp } from "./support.mjs";

// Contrast ratio of two computed "rgb(...)" colours.
const CONTRAST = `
  const rgb = (text) => text.match(/[\\d.]+/g).slice(0, 3).map(Number);
  const lum = (text) => {
    const [r, g, b] = rgb(text).map((v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const contrast = (a, b) => { const [hi, lo] = [lum(a), lum(b)].sort((x, y) => y - x); return (hi + 0.05) / (lo + 0.05); };
`;

describe("the interface's looks", () => {
  let driver;
  before(async () => {
    driver = await startApp();
  });
  after(async () => {
    await quit(driver);
  });

  test("buttons and fields use the interface font, not the system's", async () => {
    await element(driver, "document.querySelector('.tab-new') && !document.getElementById('splash')", 20_000);
    const families = await driver.executeScript(`
      const root = getComputedStyle(document.documentElement).fontFamily;
      const controls = ['.tab-new', '.titlebar-menu', '.window-buttons button'].map((s) => document.querySelector(s));
      const field = document.body.appendChild(document.createElement('input'));
      const found = [...controls, field].map((c) => getComputedStyle(c).fontFamily);
      field.remove();
      return { root, found };
    `);
    assert.match(families.root, /^"?Ombrel UI Sans"?,/);
    for (const family of families.found) assert.equal(family, families.root);
  });

  test("the tool menu's emoji are drawn in colour", async () => {
    await clickFound(driver, "document.querySelector('.tool-menu-button')");
    const label = await element(driver, "document.querySelector('.popup-menu .menu-item .menu-label')");
    // The box of the label's first character, the view's emoji, in the viewport.
    const box = await driver.executeScript(`
      const range = document.createRange();
      range.setStart(arguments[0].firstChild, 0);
      range.setEnd(arguments[0].firstChild, [...arguments[0].textContent][0].length);
      const r = range.getBoundingClientRect();
      return { x: r.x, y: r.y, width: r.width, height: r.height, scale: devicePixelRatio };
    `, label);
    await driver.executeAsyncScript("const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(done))");
    const png = await driver.takeScreenshot();
    await screenshot(driver, "tool-menu-emoji.png");
    // A colour glyph leaves pixels whose channels differ widely; an empty box only greys.
    const coloured = await driver.executeAsyncScript(`
      const [png, box, done] = arguments;
      const image = new Image();
      image.onload = () => {
        const canvas = document.createElement('canvas');
        canvas.width = image.width;
        canvas.height = image.height;
        const context = canvas.getContext('2d');
        context.drawImage(image, 0, 0);
        const s = box.scale;
        const data = context.getImageData(Math.floor(box.x * s), Math.floor(box.y * s), Math.ceil(box.width * s), Math.ceil(box.height * s)).data;
        let count = 0;
        for (let i = 0; i < data.length; i += 4) if (Math.max(data[i], data[i + 1], data[i + 2]) - Math.min(data[i], data[i + 1], data[i + 2]) > 60) count++;
        done(count);
      };
      image.onerror = () => done(-1);
      image.src = 'data:image/png;base64,' + png;
    `, png, box);
    await driver.executeScript("document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))");
    assert.ok(coloured > 10, `coloured pixels in the first entry's emoji: ${coloured}`);
  });

  test("the chosen theme card and choice button stay legible", async () => {
    await gone(driver, "document.querySelector('.popup-menu')");
    await openSettingsPage(driver, "appearance");
    await element(driver, "document.querySelector('.theme-card.active') && document.querySelector('.settings-choices button.active')");
    await screenshot(driver, "appearance-choices.png");
    const ratios = await driver.executeScript(`${CONTRAST}
      return ['.theme-card.active', '.theme-card:not(.active)', '.settings-choices button.active', '.settings-choices button:not(.active)'].map((s) => {
        const style = getComputedStyle(document.querySelector(s));
        return [s, style.color, style.backgroundColor, contrast(style.color, style.backgroundColor)];
      });
    `);
    for (const [selector, color, background, ratio] of ratios) {
      assert.ok(ratio >= 4.5, `${selector}: ${color} on ${background} has contrast ${ratio.toFixed(2)}`);
    }
  });
});
