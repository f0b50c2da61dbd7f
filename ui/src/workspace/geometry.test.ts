import { describe, expect, it } from "vitest";

import { cssLength, layoutPage, resolveRect } from "./geometry";
import { leaf, type PaneNode } from "./tree";

const split = (direction: "row" | "column", ratio: number, a: PaneNode, b: PaneNode): PaneNode => ({ type: "split", direction, ratio, a, b });

describe("page geometry", () => {
  // A 1004 × 804 page: a row split at 0.25 whose right side is split into a column at 0.5.
  const page = layoutPage(split("row", 0.25, leaf("p1"), split("column", 0.5, leaf("p2"), leaf("p3"))));
  const px = (r: Parameters<typeof resolveRect>[0]) => resolveRect(r, 1004, 804);

  it("places every pane from the tree, leaving 4 px per divider", () => {
    expect(page.panes.map((p) => [p.paneId, p.path, px(p.rect)])).toEqual([
      ["p1", "a", { left: 0, top: 0, width: 250, height: 804 }],
      ["p2", "ba", { left: 254, top: 0, width: 750, height: 400 }],
      ["p3", "bb", { left: 254, top: 404, width: 750, height: 400 }],
    ]);
  });

  it("puts each divider between its split's children, over the whole split", () => {
    expect(page.splits.map((s) => [s.path, s.direction, px(s.divider), px(s.rect)])).toEqual([
      ["", "row", { left: 250, top: 0, width: 4, height: 804 }, { left: 0, top: 0, width: 1004, height: 804 }],
      ["b", "column", { left: 254, top: 400, width: 750, height: 4 }, { left: 254, top: 0, width: 750, height: 804 }],
    ]);
  });

  it("gives a single pane the whole page and writes lengths as share plus pixels", () => {
    const single = layoutPage(leaf("only"));
    expect(single.splits).toEqual([]);
    expect(px(single.panes[0].rect)).toEqual({ left: 0, top: 0, width: 1004, height: 804 });
    expect(cssLength(page.panes[1].rect.left)).toBe("calc(25% + 3px)");
    expect(cssLength(page.panes[1].rect.width)).toBe("calc(75% + -3px)");
  });
});
