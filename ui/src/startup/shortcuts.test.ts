import { describe, expect, it } from "vitest";

import { matches } from "./shortcuts";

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
