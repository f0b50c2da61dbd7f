import { describe, expect, it } from "vitest";

import { matches, shortcutFor } from "./shortcuts";

const key = (code: string, mods: Partial<KeyboardEvent> = {}) =>
  ({ code, key: code.replace(/^Key|^Digit/, "").toLowerCase(), ctrlKey: false, shiftKey: false, altKey: false, metaKey: false, ...mods }) as KeyboardEvent;

describe("shortcut bindings", () => {
  it.each<[string, KeyboardEvent, boolean]>([
    // The stored "Cmd+X" is pressed as Ctrl+Shift+X; plain Ctrl+X stays with the shell.
    ["Cmd+T", key("KeyT", { ctrlKey: true, shiftKey: true }), true],
    ["Cmd+T", key("KeyT", { ctrlKey: true }), false],
    ["Cmd+W", key("KeyW", { ctrlKey: true }), false],
    // "Cmd+Shift+X" is pressed as Ctrl+Alt+X.
    ["Cmd+Shift+D", key("KeyD", { ctrlKey: true, altKey: true }), true],
    ["Cmd+Shift+D", key("KeyD", { ctrlKey: true, shiftKey: true }), false],
    ["Cmd+1", key("Digit1", { ctrlKey: true, shiftKey: true }), true],
    ["Ctrl+Alt+K", key("KeyK", { ctrlKey: true, altKey: true }), true],
    ["Shift+K", key("KeyK", { shiftKey: true }), false],
  ])("%s", (binding, event, expected) => {
    expect(matches(binding, event)).toBe(expected);
  });
});

describe("which action a key press asks for", () => {
  const state = (over: Partial<{ custom: Array<{ action: string; binding: string }>; view: boolean; noTab: boolean }> = {}) => ({
    customShortcuts: () => over.custom ?? [],
    viewOpen: () => over.view ?? false,
    noActiveTab: () => over.noTab ?? false,
  });
  const closeKey = key("KeyW", { ctrlKey: true, shiftKey: true });
  const escape = { ...key("Escape"), key: "Escape" } as KeyboardEvent;
  // A user who bound Cmd+W to something else still closes an open view with it.
  const stealsClose = [{ action: "palette", binding: "Cmd+W" }];

  it.each<[string, KeyboardEvent, ReturnType<typeof state>, string | null]>([
    ["the close key with a view open, over a user binding", closeKey, state({ view: true, custom: stealsClose }), "close-tab"],
    ["the close key with no tab, over a user binding", closeKey, state({ noTab: true, custom: stealsClose }), "close-tab"],
    ["the close key on a tab follows the user's binding", closeKey, state({ custom: stealsClose }), "palette"],
    ["the close key on a tab by default", closeKey, state(), "close-tab"],
    ["Escape with a view open", escape, state({ view: true }), "close-view"],
    ["Escape on the terminals belongs to the terminal", escape, state(), null],
    ["Shift+Escape", { ...escape, shiftKey: true } as KeyboardEvent, state({ view: true }), null],
    ["find", key("KeyF", { ctrlKey: true, shiftKey: true }), state(), "find"],
    ["plain Ctrl+F stays with the shell", key("KeyF", { ctrlKey: true }), state(), null],
  ])("%s", (_, event, s, expected) => {
    expect(shortcutFor(event, s)).toBe(expected);
  });
});
