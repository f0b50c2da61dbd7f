// Where each pane and divider of a page sits. Lengths are a share of the page plus pixels,
// so the browser resolves them at any page size without a measurement, and a pane's place
// follows from the tree alone: panes can be laid out side by side, flat, keyed by id.
import type { Direction, PaneNode } from "./tree";

export const DIVIDER_PX = 4;

export interface Length {
  share: number;
  px: number;
}

export interface Rect {
  left: Length;
  top: Length;
  width: Length;
  height: Length;
}

export interface PlacedPane {
  paneId: string;
  path: string;
  rect: Rect;
}

export interface PlacedSplit {
  path: string;
  direction: Direction;
  ratio: number;
  rect: Rect;
  divider: Rect;
}

export interface PageLayout {
  panes: PlacedPane[];
  splits: PlacedSplit[];
}

const plus = (a: Length, b: Length): Length => ({ share: a.share + b.share, px: a.px + b.px });
const minus = (a: Length, b: Length): Length => ({ share: a.share - b.share, px: a.px - b.px });
const pixels = (px: number): Length => ({ share: 0, px });

const WHOLE: Rect = { left: pixels(0), top: pixels(0), width: { share: 1, px: 0 }, height: { share: 1, px: 0 } };

// Each split takes a 4 px divider out of its length; the first child gets the ratio of the
// rest, the second what remains after the divider.
export function layoutPage(root: PaneNode): PageLayout {
  const layout: PageLayout = { panes: [], splits: [] };
  const place = (node: PaneNode, path: string, rect: Rect) => {
    if (node.type === "leaf") {
      layout.panes.push({ paneId: node.paneId, path, rect });
      return;
    }
    const along = node.direction === "row" ? "width" : "height";
    const start = node.direction === "row" ? "left" : "top";
    const whole = rect[along];
    const first: Length = { share: node.ratio * whole.share, px: node.ratio * (whole.px - DIVIDER_PX) };
    const dividerAt = plus(rect[start], first);
    const secondAt = plus(dividerAt, pixels(DIVIDER_PX));
    layout.splits.push({
      path,
      direction: node.direction,
      ratio: node.ratio,
      rect,
      divider: { ...rect, [start]: dividerAt, [along]: pixels(DIVIDER_PX) },
    });
    place(node.a, path + "a", { ...rect, [along]: first });
    place(node.b, path + "b", { ...rect, [start]: secondAt, [along]: minus(minus(whole, first), pixels(DIVIDER_PX)) });
  };
  place(root, "", WHOLE);
  return layout;
}

const round = (n: number) => Math.round(n * 1e6) / 1e6;

export const cssLength = ({ share, px }: Length) => `calc(${round(share * 100)}% + ${round(px)}px)`;

export const cssRect = (r: Rect) => ({
  left: cssLength(r.left),
  top: cssLength(r.top),
  width: cssLength(r.width),
  height: cssLength(r.height),
});

// The rectangle in pixels inside a page of the given size.
export const resolveRect = (r: Rect, width: number, height: number) => ({
  left: r.left.share * width + r.left.px,
  top: r.top.share * height + r.top.px,
  width: r.width.share * width + r.width.px,
  height: r.height.share * height + r.height.px,
});
