import { describe, expect, it } from "vitest";

import { emptyHistory, HISTORY_LIMIT, recordFolder, stepHistory } from "./history";
import { clickRow, emptySelection, keepListed, moveSelection } from "./selection";
import { firstStartingWith, TypeAhead } from "./typeAhead";

describe("folder history", () => {
  it("drops the forward entries when a new folder is recorded after going back", () => {
    let h = ["/a", "/b", "/c"].reduce(recordFolder, emptyHistory());
    const back = stepHistory(h, -1)!;
    expect(back.path).toBe("/b");
    // The load of the folder stepped to records it again without changing the list.
    h = recordFolder(back.history, "/b");
    expect(h).toEqual({ paths: ["/a", "/b", "/c"], index: 1 });
    h = recordFolder(h, "/d");
    expect(h).toEqual({ paths: ["/a", "/b", "/d"], index: 2 });
    expect(stepHistory(h, 1)).toBeNull();
  });

  it("keeps the list when the current folder is recorded again and caps it at the newest entries", () => {
    const h = recordFolder(recordFolder(emptyHistory(), "/a"), "/a");
    expect(h.paths).toEqual(["/a"]);
    const long = Array.from({ length: HISTORY_LIMIT + 5 }, (_, i) => `/f${i}`).reduce(recordFolder, emptyHistory());
    expect(long.paths).toHaveLength(HISTORY_LIMIT);
    expect(long.paths[0]).toBe("/f5");
    expect(long.index).toBe(HISTORY_LIMIT - 1);
  });
});

describe("type-ahead", () => {
  const rows = [{ name: "alpha" }, { name: "beta" }, { name: "bravo" }, { name: "Rocket" }];

  it("extends the text within 800 ms and starts anew after a pause", () => {
    let now = 1000;
    const typing = new TypeAhead(() => now);
    typing.push("b");
    now += 500;
    expect(firstStartingWith(rows, typing.push("r"))?.name).toBe("bravo");
    now += 1000;
    expect(firstStartingWith(rows, typing.push("r"))?.name).toBe("Rocket");
  });
});

describe("selection", () => {
  const shown = ["/a", "/b", "/c", "/d"];
  const none = emptySelection();
  const plain = { toggle: false, range: false };

  it("selects alone, toggles with the modifier and stretches a range from the anchor", () => {
    let s = clickRow(none, shown, "/b", plain);
    s = clickRow(s, shown, "/d", { toggle: true, range: false });
    expect([...s.paths]).toEqual(["/b", "/d"]);
    s = clickRow(s, shown, "/d", { toggle: true, range: false });
    expect([...s.paths]).toEqual(["/b"]);
    s = clickRow(clickRow(none, shown, "/c", plain), shown, "/a", { toggle: false, range: true });
    expect([...s.paths].sort()).toEqual(["/a", "/b", "/c"]);
    expect(s.anchor).toBe("/c");
  });

  it("moves with the arrows, extends with Shift and stops at the ends", () => {
    const start = clickRow(none, shown, "/b", plain);
    expect(moveSelection(start, shown, "ArrowDown", false)!.focus).toBe("/c");
    expect([...moveSelection(start, shown, "End", true)!.selection.paths]).toEqual(["/b", "/c", "/d"]);
    expect(moveSelection(clickRow(none, shown, "/a", plain), shown, "ArrowUp", false)!.focus).toBe("/a");
    expect(moveSelection(none, shown, "ArrowDown", false)!.focus).toBe("/a");
    expect(moveSelection(none, [], "Home", false)).toBeNull();
  });

  it("drops paths that left the listing", () => {
    const s = clickRow(clickRow(none, shown, "/a", plain), shown, "/c", { toggle: true, range: false });
    expect(keepListed(s, ["/a", "/b"])).toEqual({ paths: new Set(["/a"]), anchor: null });
  });
});
