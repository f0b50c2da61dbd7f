import { describe, expect, it, vi } from "vitest";

import { appMenuItems } from "./appMenu";
import type { MenuItem } from "./components/workspace/PopupMenu";

describe("the application menu in the title bar", () => {
  it("lists the window menu's five submenus and runs an entry through the core's menu event", () => {
    const invoke = vi.fn(async () => null);
    const items = appMenuItems({ invoke: invoke as never });
    expect(items.map((i) => [i.label, !!i.disabled])).toEqual([
      ["Ombrel", false],
      ["Edit", false],
      ["View", false],
      ["Window", false],
      ["Help", true],
    ]);
    const product = items[0].onSelect() as MenuItem[];
    expect(product.map((i) => i.label)).toEqual(["About", "Hide", "Quit"]);
    product[0].onSelect();
    const copy = (items[1].onSelect() as MenuItem[]).find((i) => i.label === "Copy")!;
    expect(copy.hint).toBe("Ctrl+Shift+C");
    copy.onSelect();
    expect(invoke.mock.calls).toEqual([
      ["plugin:event|emit", { event: "app-menu://activate", payload: "about" }],
      ["plugin:event|emit", { event: "app-menu://activate", payload: "edit-Copy" }],
    ]);
  });
});
