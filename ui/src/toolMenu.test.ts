import { describe, expect, it, vi } from "vitest";

import { toolMenuItems, toolMenuLayout, type ToolView } from "./toolMenu";

const view = (id: string): ToolView => ({ id, label: id.toUpperCase(), icon: "*" });
const views = new Map(["connections", "files", "recordings"].map((id) => [id, view(id)]));

describe("the tool menu", () => {
  it("splits the views by pin in the stored order and leaves out views the interface lacks", () => {
    const layout = toolMenuLayout({ order: ["recordings", "plug.view", "connections", "files"], pinned: { files: true, "plug.view": true } }, views);
    expect(layout.pinned.map((v) => v.id)).toEqual(["files"]);
    expect(layout.menu.map((v) => v.id)).toEqual(["recordings", "connections"]);
  });

  it("ends with settings and shows the chosen view", () => {
    const show = vi.fn();
    const items = toolMenuItems([view("connections")], view("settings"), show);
    expect(items.map((i) => i.data?.["view-entry"])).toEqual(["connections", "settings"]);
    items[1].onSelect();
    expect(show).toHaveBeenCalledWith("settings");
  });
});
