import { describe, expect, it } from "vitest";

import { parseQuickTarget, quickTargetLabel } from "./quickTarget";

describe("quick-connect target", () => {
  it.each([
    ["root@example.com", { username: "root", host: "example.com", port: 22 }, "root@example.com"],
    ["me@10.0.0.1:2222", { username: "me", host: "10.0.0.1", port: 2222 }, "me@10.0.0.1:2222"],
    ["me@[::1]", { username: "me", host: "::1", port: 22 }, "me@[::1]"],
    ["me@[fe80:1:2]:65535", { username: "me", host: "fe80:1:2", port: 65535 }, "me@[fe80:1:2]:65535"],
    ["me@h:22", { username: "me", host: "h", port: 22 }, "me@h"],
  ])("parses %s", (text, parsed, label) => {
    expect(parseQuickTarget(text)).toEqual(parsed);
    expect(quickTargetLabel(parsed)).toBe(label);
  });

  it.each([
    "", "   ", "me @h", "@host", "me@", "a@b@c", "host", "me@h:0", "me@h:65536", "me@h:2x", "me@h:",
    "me@:22", "me@a:b:22", "me@[1:2]", "me@[::1]x", "me@[::1]:", "me@[::1", "me@h]", "me@::1",
  ])("refuses %j", (text) => {
    expect(parseQuickTarget(text)).toBeNull();
  });
});
