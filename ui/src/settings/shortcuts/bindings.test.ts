import { describe, expect, it } from "vitest";

import { BUILTIN_ROWS, bindingLabel, bindingTakenBy, captureBinding, conflictingActions, normalBinding } from "./bindings";

describe("binding normal form", () => {
  it.each([
    ["Cmd+Shift+D", "cmd+shift+d"],
    ["shift + cmd + d", "cmd+shift+d"],
    ["Option+Control+X", "cmd+alt+x"],
    ["Meta+Alt+Shift+P", "cmd+shift+alt+p"],
    ["Shift++", "shift++"],
    ["F5", "f5"],
  ])("%s", (binding, normal) => expect(normalBinding(binding)).toBe(normal));
});

describe("conflicts", () => {
  it("refuses Cmd+K for a new tab: the palette has it", () => {
    expect(bindingTakenBy("Cmd+K", [])).toBe("palette");
    expect(conflictingActions({ action: "new-tab", binding: "cmd+k" }, [])).toEqual(["palette"]);
  });

  it("finds custom bindings of other actions written differently", () => {
    const a = { action: "find", binding: "ctrl+shift+p" };
    const b = { action: "new-space", binding: "Shift+Cmd+P" };
    expect(conflictingActions(a, [a, b])).toEqual(["new-space"]);
    expect(conflictingActions(b, [a, b])).toEqual(["find"]);
    expect(bindingTakenBy("Cmd + Shift + p", [a])).toBe("find");
  });

  it("does not count the same action, and names every other one", () => {
    const own = { action: "palette", binding: "Cmd+K" };
    expect(conflictingActions(own, [own])).toEqual([]);
    const x = { action: "find", binding: "Cmd+9" };
    const y = { action: "new-tab", binding: "cmd+9" };
    expect(conflictingActions(x, [x, y])).toEqual(["space-9", "new-tab"]);
    expect(bindingTakenBy("Cmd+J", [])).toBeNull();
  });
});

describe("capture and labels", () => {
  const press = (key: string, mods: Partial<{ ctrlKey: boolean; shiftKey: boolean; altKey: boolean; metaKey: boolean }>, code?: string) => ({
    key,
    code,
    ctrlKey: false,
    shiftKey: false,
    altKey: false,
    metaKey: false,
    ...mods,
  });
  it.each([
    [press("K", { ctrlKey: true, shiftKey: true }, "KeyK"), "Cmd+K"],
    [press("d", { ctrlKey: true, altKey: true }, "KeyD"), "Cmd+Shift+D"],
    [press("p", { ctrlKey: true }, "KeyP"), "Ctrl+P"],
    [press("F5", { altKey: true }, "F5"), "Alt+F5"],
    [press("Shift", { shiftKey: true }), null],
    [press("Control", { ctrlKey: true }), null],
  ])("press %#", (event, stored) => expect(captureBinding(event)).toBe(stored));

  it("labels show what is pressed here, with Ctrl for Cmd", () => {
    expect(bindingLabel("Cmd+K")).toBe("Ctrl+Shift+K");
    expect(bindingLabel("Cmd+Shift+D")).toBe("Ctrl+Alt+D");
    expect(bindingLabel("ctrl+p")).toBe("Ctrl+P");
    expect(BUILTIN_ROWS.map((r) => r.action)).toEqual(["palette", "new-tab", "close-tab", "split-v", "split-h", "find", "new-space", "space-1", "view-settings"]);
    expect(bindingLabel(BUILTIN_ROWS[7].binding)).toBe("Ctrl+Shift+1…9");
  });
});
