import { describe, expect, it } from "vitest";

import { centredOrigin, EMOJI_FONT, EmojiRenderer, type EmojiCanvas, type GlyphBox } from "./emojiRenderer";

// A canvas whose glyphs have a fixed extent and that records what was drawn.
function fakeCanvases(box: GlyphBox) {
  const drawn: Array<{ text: string; x: number; y: number; font: string }> = [];
  const createCanvas = (): EmojiCanvas => {
    const context = {
      font: "",
      textAlign: "start" as CanvasTextAlign,
      textBaseline: "top" as CanvasTextBaseline,
      clearRect() {},
      measureText: () =>
        ({
          actualBoundingBoxLeft: box.left,
          actualBoundingBoxRight: box.right,
          actualBoundingBoxAscent: box.ascent,
          actualBoundingBoxDescent: box.descent,
        }) as TextMetrics,
      fillText(text: string, x: number, y: number) {
        drawn.push({ text, x, y, font: context.font });
      },
    };
    return { getContext: () => context, toDataURL: () => `data:image/png;base64,${drawn.at(-1)!.text}` };
  };
  return { drawn, createCanvas };
}

describe("emoji renderer", () => {
  it.each<[string, GlyphBox]>([
    ["full-width glyph sitting on the baseline", { left: 0, right: 128, ascent: 110, descent: 18 }],
    ["narrow glyph with a left bearing", { left: -12, right: 80, ascent: 100, descent: 10 }],
    ["glyph overhanging to the left", { left: 20, right: 90, ascent: 96, descent: 30 }],
    ["glyph entirely above the baseline", { left: 0, right: 64, ascent: 120, descent: -40 }],
  ])("puts the ink of a %s in the middle of the canvas", (_name, box) => {
    const { x, y } = centredOrigin(box);
    const inkLeft = x - box.left;
    const inkRight = x + box.right;
    const inkTop = y - box.ascent;
    const inkBottom = y + box.descent;
    expect((inkLeft + inkRight) / 2).toBeCloseTo(64);
    expect((inkTop + inkBottom) / 2).toBeCloseTo(64);
  });

  it("draws only after the font is ready, in the full emoji face, at the centred origin", async () => {
    const box = { left: 4, right: 100, ascent: 104, descent: 12 };
    const { drawn, createCanvas } = fakeCanvases(box);
    let fontLoaded!: () => void;
    const renderer = new EmojiRenderer({ createCanvas, fontReady: () => new Promise<void>((r) => (fontLoaded = r)) });
    const image = renderer.render("🐱");
    await Promise.resolve();
    expect(drawn).toEqual([]);
    expect(renderer.peek("🐱")).toBeUndefined();
    fontLoaded();
    expect(await image).toBe("data:image/png;base64,🐱");
    expect(drawn).toEqual([{ text: "🐱", ...centredOrigin(box), font: EMOJI_FONT }]);
    expect(EMOJI_FONT).toBe('128px "Ombrel Emoji Full"');
    expect(renderer.peek("🐱")).toBe("data:image/png;base64,🐱");
  });

  it("keeps at most `limit` images, dropping the least recently used", async () => {
    const { drawn, createCanvas } = fakeCanvases({ left: 0, right: 100, ascent: 100, descent: 0 });
    const renderer = new EmojiRenderer({ createCanvas, fontReady: () => Promise.resolve(), limit: 2 });
    for (const emoji of ["🐱", "🐶", "🐱", "🦊"]) await renderer.render(emoji);
    expect(renderer.size).toBe(2);
    expect(drawn.map((d) => d.text)).toEqual(["🐱", "🐶", "🦊"]);
    // The cat was used after the dog, so the dog went out.
    await renderer.render("🐱");
    await renderer.render("🐶");
    expect(drawn.map((d) => d.text)).toEqual(["🐱", "🐶", "🦊", "🐶"]);
    expect(renderer.size).toBe(2);
  });

  it("answers null when the page cannot draw or the font never loads, so the text stays", async () => {
    const noCanvas = new EmojiRenderer({ createCanvas: () => ({ getContext: () => null, toDataURL: () => "" }), fontReady: () => Promise.resolve() });
    expect(await noCanvas.render("🐱")).toBeNull();
    const { drawn, createCanvas } = fakeCanvases({ left: 0, right: 1, ascent: 1, descent: 0 });
    const noFont = new EmojiRenderer({ createCanvas, fontReady: () => Promise.reject(new Error("font")) });
    expect(await noFont.render("🐱")).toBeNull();
    expect(drawn).toEqual([]);
  });
});
