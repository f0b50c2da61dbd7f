import { describe, expect, it } from "vitest";

import { defaultSettings } from "../../config/defaults";
import { changedOptions, displayOptions, MAX_FONT_SIZE, MIN_FONT_SIZE } from "./displaySettings";
import { SizeSync, type Size } from "./sizeSync";

describe("size changes to the backend", () => {
  function recorder() {
    const sent: Size[] = [];
    const replies: Array<(ok: boolean) => void> = [];
    const push = (size: Size) => {
      sent.push(size);
      return new Promise<void>((resolve, reject) => replies.push((ok) => (ok ? resolve() : reject(new Error("refused")))));
    };
    return { sent, replies, push };
  }
  const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

  it("waits for the backend, then sends only the latest of the sizes wanted meanwhile", async () => {
    const { sent, replies, push } = recorder();
    const sync = new SizeSync();
    sync.want({ cols: 10, rows: 5 });
    sync.want({ cols: 20, rows: 6 });
    await settle();
    expect(sent).toEqual([]);
    sync.connect(push);
    await settle();
    expect(sent).toEqual([{ cols: 20, rows: 6 }]);
    for (const cols of [30, 40, 50]) sync.want({ cols, rows: 7 });
    await settle();
    expect(sent).toHaveLength(1); // one at a time
    replies[0](false); // a refused size does not stop the later ones
    await settle();
    expect(sent.at(-1)).toEqual({ cols: 50, rows: 7 });
    expect(sent).toHaveLength(2);
    replies[1](true);
    await settle();
    expect(sent).toHaveLength(2);
  });

  it("sends nothing after it is disposed", async () => {
    const { sent, replies, push } = recorder();
    const sync = new SizeSync();
    sync.connect(push);
    sync.want({ cols: 1, rows: 1 });
    sync.want({ cols: 2, rows: 2 });
    sync.dispose();
    replies[0](true);
    await settle();
    expect(sent).toEqual([{ cols: 1, rows: 1 }]);
  });
});

describe("settings reaching an open emulator", () => {
  const base = defaultSettings();

  it.each([
    ["fontSize", 18, { fontSize: 18 }],
    ["cursorStyle", "bar", { cursorStyle: "bar" }],
    ["cursorBlink", false, { cursorBlink: false }],
    ["terminalTheme", "dracula", { theme: displayOptions({ ...base, terminalTheme: "dracula" }).theme }],
    ["language", "en-US", {}],
    ["transparentBackground", true, { allowTransparency: true, theme: { ...displayOptions(base).theme, background: "#00000000" } }],
  ] as const)("a change of %s gives only its own options", (key, value, expected) => {
    expect(changedOptions(displayOptions(base), displayOptions({ ...base, [key]: value }))).toEqual(expected);
  });

  it("treats a theme with the same colours as unchanged", () => {
    const custom = { id: "mine", name: "Mine", dark: true, theme: { background: "#000000", foreground: "#ffffff" } };
    const a = { ...base, terminalTheme: "mine", customTerminalThemes: [custom] };
    const b = { ...a, customTerminalThemes: [{ ...custom, theme: { ...custom.theme } }] };
    expect(changedOptions(displayOptions(a), displayOptions(b))).toEqual({});
  });

  it("keeps a pane's zoom on top of the settings' size, within the limits", () => {
    expect(displayOptions({ ...base, fontSize: 14 }, 3).fontSize).toBe(17);
    expect(displayOptions({ ...base, fontSize: 70 }, 5).fontSize).toBe(MAX_FONT_SIZE);
    expect(displayOptions({ ...base, fontSize: 8 }, -5).fontSize).toBe(MIN_FONT_SIZE);
  });
});
