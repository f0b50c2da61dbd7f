import { describe, expect, it } from "vitest";

import { chooseDropTarget, combinedRisk, paneRisk, type DropCandidate } from "./dropTarget";

// A 400×200 row split: pane p1 on the left half, pane p2 on the right half.
const layout: DropCandidate[] = [
  { path: "a", kind: "pane", paneId: "p1", rect: { left: 0, top: 0, width: 200, height: 200 } },
  { path: "", kind: "split", rect: { left: 0, top: 0, width: 400, height: 200 } },
  { path: "b", kind: "pane", paneId: "p2", rect: { left: 200, top: 0, width: 200, height: 200 } },
  { path: "c", kind: "pane", paneId: "p9", rect: { left: 0, top: 0, width: 0, height: 200 } },
];

describe("drop target", () => {
  it.each([
    ["split edge band wins over the pane below", 10, 100, "p9", { path: "", side: "left" }],
    ["band is min(24px, 15% of each side): 30px from the top edge misses it", 300, 30, "p9", { path: "b", side: "top" }],
    ["tie between edges takes the earlier edge", 5, 5, "p9", { path: "", side: "left" }],
    ["pane side by relative distance", 260, 170, "p9", { path: "b", side: "bottom" }],
    ["the dragged pane's own leaf is skipped", 100, 100, "p1", null],
    ["a point outside every rectangle", 500, 100, "p9", null],
  ])("%s", (_name, x, y, dragged, expected) => {
    expect(chooseDropTarget(layout, x as number, y as number, dragged as string)).toEqual(expected);
  });
});

describe("close risk", () => {
  it.each([
    [undefined, "none"],
    [{ status: "exited", commandRunning: true }, "none"],
    [{ status: "offline" }, "none"],
    [{ status: "online" }, "unknown"],
    [{ status: "connecting", commandRunning: false }, "none"],
    [{ status: "online", commandRunning: true }, "running"],
  ])("pane %j is %s", (pane, risk) => {
    expect(paneRisk(pane)).toBe(risk);
  });

  it("a running pane outweighs an unknown one", () => {
    expect(combinedRisk(["none", "unknown", "running"])).toBe("running");
    expect(combinedRisk(["none", "unknown"])).toBe("unknown");
    expect(combinedRisk([])).toBe("none");
  });
});
