import { beforeEach, describe, expect, it, vi } from "vitest";

import { useClipboardConsentStore } from "./clipboardConsent";
import { ClipboardPolicy, MAX_CLIPBOARD_BASE64, parseClipboardRequest } from "./clipboardRequest";

const b64 = (text: string) => Buffer.from(text, "utf8").toString("base64");

describe("OSC 52 requests", () => {
  it.each([
    ["c;" + b64("héllo ✓"), "héllo ✓"],
    [";" + b64("empty targets"), "empty targets"],
    ["cps01234567;" + b64("x"), "x"],
    ["c;", ""],
    ["c;?", null],
    ["x;" + b64("bad target"), null],
    ["c8;" + b64("bad digit"), null],
    [b64("no separator"), null],
    ["c;!!!!", null],
    ["c;" + Buffer.from([0xff, 0xfe, 0x41]).toString("base64"), null],
  ])("%s gives %j", (data, expected) => {
    expect(parseClipboardRequest(data)).toBe(expected);
  });

  it("takes base64 up to 1,048,576 characters and refuses one more", () => {
    const atLimit = "QUFB".repeat(MAX_CLIPBOARD_BASE64 / 4);
    expect(parseClipboardRequest("c;" + atLimit)?.length).toBe((MAX_CLIPBOARD_BASE64 / 4) * 3);
    expect(parseClipboardRequest("c;" + atLimit + "Q")).toBeNull();
  });
});

describe("who may write the clipboard", () => {
  beforeEach(() => useClipboardConsentStore.setState({ answers: {} }));

  it("lets local panes write without asking", async () => {
    const ask = vi.fn();
    expect(await new ClipboardPolicy("p", false, ask).mayWrite()).toBe(true);
    expect(ask).not.toHaveBeenCalled();
  });

  it.each([
    ["allow", true],
    ["deny", false],
  ] as const)("asks a remote pane once and keeps the answer %s, also for the pane's next view", async (answer, allowed) => {
    let answerNow!: (v: "allow" | "deny") => void;
    const ask = vi.fn(() => new Promise<"allow" | "deny">((r) => (answerNow = r)));
    const policy = new ClipboardPolicy("p", true, ask);
    const first = policy.mayWrite();
    const second = policy.mayWrite();
    answerNow(answer);
    expect([await first, await second, await policy.mayWrite()]).toEqual([allowed, allowed, allowed]);
    // A remounted view makes a new policy for the same pane.
    expect(await new ClipboardPolicy("p", true, ask).mayWrite()).toBe(allowed);
    expect(ask).toHaveBeenCalledTimes(1);
    // Another pane is asked for itself.
    const other = vi.fn(async () => "deny" as const);
    expect(await new ClipboardPolicy("q", true, other).mayWrite()).toBe(false);
    expect(other).toHaveBeenCalledTimes(1);
  });

  it("counts a dismissed question as a refusal", async () => {
    expect(await new ClipboardPolicy("p", true, () => Promise.reject(new Error("closed"))).mayWrite()).toBe(false);
  });
});
