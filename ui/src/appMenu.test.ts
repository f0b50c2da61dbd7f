import { describe, expect, it, vi } from "vitest";

import { appMenuItems } from "./appMenu";
import { i18n, t } from "./i18n";
import type { MenuItem } from "./components/workspace/PopupMenu";

describe("the application menu in the title bar", () => {
  it("lists the window menu's five submenus and runs an entry through the core's menu event", () => {
    const invoke = vi.fn(async () => null);
    const items = appMenuItems({ invoke: invoke as never }, t);
    expect(items.map((i) => [i.label, !!i.disabled])).toEqual([
      ["Ombrel", false],
      ["编辑", false],
      ["视图", false],
      ["窗口", false],
      ["帮助", true],
    ]);
    const product = items[0].onSelect() as MenuItem[];
    expect(product.map((i) => i.label)).toEqual(["关于", "隐藏", "退出"]);
    product[0].onSelect();
    const copy = (items[1].onSelect() as MenuItem[]).find((i) => i.label === "复制")!;
    expect(copy.hint).toBe("Ctrl+Shift+C");
    copy.onSelect();
    expect(invoke.mock.calls).toEqual([
      ["plugin:event|emit", { event: "app-menu://activate", payload: "about" }],
      ["plugin:event|emit", { event: "app-menu://activate", payload: "edit-Copy" }],
    ]);
  });

  it("titles the entries in English for an English interface", () => {
    const english = i18n.getFixedT("en-US");
    const items = appMenuItems({ invoke: vi.fn() as never }, (key) => english(key));
    expect(items.map((i) => i.label)).toEqual(["Ombrel", "Edit", "View", "Window", "Help"]);
    expect((items[1].onSelect() as MenuItem[]).map((i) => i.label)).toEqual(["Undo", "Redo", "Cut", "Copy", "Paste", "Select All"]);
  });
});
