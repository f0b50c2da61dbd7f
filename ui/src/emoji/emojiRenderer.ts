// Draws one emoji into a square canvas in the shipped colour font, so icons look the same
// whatever emoji font the system has. Images are kept per emoji, least recently used first out.

export const EMOJI_CANVAS_SIZE = 128;
export const EMOJI_FONT = `${EMOJI_CANVAS_SIZE}px "Ombrel Emoji Full"`;
// Enough for the picker's visible pages plus every host and profile icon.
export const EMOJI_CACHE_LIMIT = 600;

// The glyph's measured extent around its drawing origin (TextMetrics' actualBoundingBox*).
export interface GlyphBox {
  left: number;
  right: number;
  ascent: number;
  descent: number;
}

// The origin (left-aligned, alphabetic baseline) that puts the glyph's ink in the middle of a
// `size`-pixel square.
export function centredOrigin(box: GlyphBox, size = EMOJI_CANVAS_SIZE): { x: number; y: number } {
  const width = box.left + box.right;
  const height = box.ascent + box.descent;
  return { x: (size - width) / 2 + box.left, y: (size - height) / 2 + box.ascent };
}

export interface EmojiCanvas {
  getContext(kind: "2d"): Pick<CanvasRenderingContext2D, "font" | "textAlign" | "textBaseline" | "measureText" | "fillText" | "clearRect"> | null;
  toDataURL(type?: string): string;
}

export interface EmojiRendererDeps {
  createCanvas(): EmojiCanvas;
  // Settles once the font can draw `emoji`; a failure leaves the fallback text in place.
  fontReady(emoji: string): Promise<unknown>;
  limit?: number;
}

type Entry = { image: Promise<string | null>; done?: string | null };

export class EmojiRenderer {
  private readonly entries = new Map<string, Entry>();
  private readonly limit: number;

  constructor(private readonly deps: EmojiRendererDeps) {
    this.limit = deps.limit ?? EMOJI_CACHE_LIMIT;
  }

  // The finished image, if there is one, without waiting: lets a remount paint at once.
  peek(emoji: string): string | null | undefined {
    return this.entries.get(emoji)?.done;
  }

  // A data URL of the drawn emoji, or null when this page cannot draw on a canvas.
  render(emoji: string): Promise<string | null> {
    const hit = this.entries.get(emoji);
    if (hit) {
      this.entries.delete(emoji);
      this.entries.set(emoji, hit);
      return hit.image;
    }
    const entry: Entry = {
      image: this.deps
        .fontReady(emoji)
        .then(() => this.draw(emoji))
        .catch(() => null)
        .then((image) => (entry.done = image)),
    };
    this.entries.set(emoji, entry);
    while (this.entries.size > this.limit) this.entries.delete(this.entries.keys().next().value!);
    return entry.image;
  }

  get size(): number {
    return this.entries.size;
  }

  private draw(emoji: string): string | null {
    const canvas = this.deps.createCanvas();
    const context = canvas.getContext("2d");
    if (!context) return null;
    context.clearRect(0, 0, EMOJI_CANVAS_SIZE, EMOJI_CANVAS_SIZE);
    context.font = EMOJI_FONT;
    context.textAlign = "left";
    context.textBaseline = "alphabetic";
    const m = context.measureText(emoji);
    const { x, y } = centredOrigin({
      left: m.actualBoundingBoxLeft,
      right: m.actualBoundingBoxRight,
      ascent: m.actualBoundingBoxAscent,
      descent: m.actualBoundingBoxDescent,
    });
    context.fillText(emoji, x, y);
    return canvas.toDataURL("image/png");
  }
}

function pageCanvas(): EmojiCanvas {
  const canvas = document.createElement("canvas");
  canvas.width = EMOJI_CANVAS_SIZE;
  canvas.height = EMOJI_CANVAS_SIZE;
  return canvas;
}

// jsdom has no canvas: there the icons stay text instead of logging an error per emoji.
const canDraw = () => typeof navigator === "undefined" || !/jsdom/i.test(navigator.userAgent);

export const emojiRenderer = new EmojiRenderer({
  createCanvas: () => (canDraw() ? pageCanvas() : { getContext: () => null, toDataURL: () => "" }),
  fontReady: (emoji) => document.fonts?.load(EMOJI_FONT, emoji) ?? Promise.resolve(),
});
