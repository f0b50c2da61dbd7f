import { describe, expect, it } from "vitest";

import { headless, written } from "./headlessTerm.testSupport";
import { encodeKey, KeyboardProtocol, registerKeyboardProtocol, type KeyInput } from "./keyboardProtocol";

const key = (k: string, extra: Partial<KeyInput> = {}): KeyInput => ({
  key: k,
  code: "",
  shiftKey: false,
  altKey: false,
  ctrlKey: false,
  metaKey: false,
  repeat: false,
  type: "keydown",
  ...extra,
});

describe("keyboard protocol state", () => {
  it("pushes, pops, sets and answers queries", () => {
    const p = new KeyboardProtocol();
    expect(p.handleU("?", [])).toBe("\x1b[?0u");
    p.handleU(">", [7]);
    expect(p.flags).toBe(3);
    p.handleU(">", [1]);
    p.handleU("=", [2, 2]);
    expect(p.flags).toBe(3);
    p.handleU("=", [1, 3]);
    expect(p.flags).toBe(2);
    p.handleU("=", [1, 4]);
    expect(p.flags).toBe(2);
    p.handleU("=", [1, 1]);
    expect(p.handleU("?", [])).toBe("\x1b[?1u");
    p.handleU("<", []);
    expect(p.flags).toBe(3);
    p.handleU("<", [5]);
    expect(p.flags).toBe(0);
  });

  it("keeps at most 32 entries, dropping the oldest", () => {
    const p = new KeyboardProtocol();
    p.handleU(">", [2]);
    for (let i = 0; i < 32; i++) p.handleU(">", [1]);
    p.handleU("<", [32]);
    expect(p.flags).toBe(0);
  });

  it("keeps a state per screen and clears both on reset", () => {
    const p = new KeyboardProtocol();
    p.handleU(">", [1]);
    p.screen = "alternate";
    expect(p.flags).toBe(0);
    p.handleModifyOtherKeys("set", 2);
    expect(p.handleModifyOtherKeys("query")).toBe("\x1b[>4;2m");
    p.handleModifyOtherKeys("reset");
    expect(p.modifyOtherKeys).toBe(0);
    p.handleModifyOtherKeys("set", 9);
    expect(p.modifyOtherKeys).toBe(0);
    p.screen = "normal";
    expect(p.flags).toBe(1);
    p.reset();
    expect(p.flags).toBe(0);
  });
});

describe("key encodings", () => {
  const withFlags = (flags: number) => {
    const p = new KeyboardProtocol();
    p.handleU(">", [flags]);
    return p;
  };
  it.each([
    [1, key("Escape"), "\x1b[27u"],
    [1, key("a"), null],
    [1, key("a", { ctrlKey: true }), "\x1b[97;5u"],
    [1, key("A", { ctrlKey: true, shiftKey: true }), "\x1b[97;6u"],
    [1, key("Enter"), null],
    [1, key("Enter", { shiftKey: true }), "\x1b[13;2u"],
    [1, key("ArrowUp"), "\x1b[A"],
    [1, key("ArrowUp", { altKey: true }), "\x1b[1;3A"],
    [1, key("F5", { ctrlKey: true }), "\x1b[15;5~"],
    [1, key("F13"), "\x1b[57376u"],
    [1, key("x", { metaKey: true, capsLock: true }), "\x1b[120;73u"],
    [1, key("a", { ctrlKey: true, type: "keyup" }), null],
    [3, key("a", { ctrlKey: true, type: "keyup" }), "\x1b[97;5:3u"],
    [3, key("a", { ctrlKey: true, repeat: true }), "\x1b[97;5:2u"],
    [3, key("ArrowLeft", { type: "keyup" }), "\x1b[1;1:3D"],
    [1, key("Control", { ctrlKey: true }), null],
    [1, key("a", { ctrlKey: true, isComposing: true }), null],
    [0, key("a", { ctrlKey: true }), null],
  ])("flags %i: %j → %j", (flags, input, expected) => {
    expect(encodeKey(withFlags(flags), input)).toBe(expected);
  });

  it.each([
    [2, key("a", { ctrlKey: true }), "\x1b[27;5;97~"],
    [2, key("A", { shiftKey: true }), null],
    [1, key("a", { ctrlKey: true }), null],
    [1, key("a", { altKey: true }), "\x1b[27;3;97~"],
    [1, key("Enter", { ctrlKey: true }), "\x1b[27;5;13~"],
    [2, key("a"), null],
  ])("modify-other-keys %i: %j → %j", (level, input, expected) => {
    const p = new KeyboardProtocol();
    p.handleModifyOtherKeys("set", level);
    expect(encodeKey(p, input)).toBe(expected);
  });
});

describe("protocol sequences in the output", () => {
  it("are read from the emulator's parser and answered to the program", async () => {
    const term = headless();
    const protocol = new KeyboardProtocol();
    const replies: string[] = [];
    registerKeyboardProtocol(term.parser, protocol, (r) => replies.push(r), () => true);
    await written(term, "\x1b[>7u\x1b[?u\x1b[=1;4u\x1b[?u\x1b[=1;3u\x1b[?u\x1b[<u\x1b[?u");
    expect(replies).toEqual(["\x1b[?3u", "\x1b[?3u", "\x1b[?2u", "\x1b[?0u"]);
    replies.length = 0;
    await written(term, "\x1b[>4;2m\x1b[?4m\x1b[>4n\x1b[?4m\x1b[>1;2m\x1b[?4m");
    expect(replies).toEqual(["\x1b[>4;2m", "\x1b[>4;0m", "\x1b[>4;0m"]);
    // Each screen has its own stack; a full or soft reset clears both.
    await written(term, "\x1b[>1u\x1b[!p");
    expect(protocol.flags).toBe(0);
    await written(term, "\x1b[>1u\x1bc");
    expect(protocol.flags).toBe(0);
    // CSI u without a prefix stays the emulator's (restore cursor).
    await written(term, "ab\x1b[s\x1b[5Gx\x1b[u");
    expect(term.buffer.active.cursorX).toBe(2);
  });

  it("answers no query from replayed output, yet follows its state", async () => {
    const term = headless();
    const protocol = new KeyboardProtocol();
    const replies: string[] = [];
    let live = false;
    registerKeyboardProtocol(term.parser, protocol, (r) => replies.push(r), () => live);
    await written(term, "\x1b[>1u\x1b[?u\x1b[>4;2m\x1b[?4m");
    expect(replies).toEqual([]);
    expect(protocol.flags).toBe(1);
    expect(protocol.modifyOtherKeys).toBe(2);
    live = true;
    await written(term, "\x1b[?u\x1b[?4m");
    expect(replies).toEqual(["\x1b[?1u", "\x1b[>4;2m"]);
  });
});
