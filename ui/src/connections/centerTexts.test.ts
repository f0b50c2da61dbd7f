import { describe, expect, it } from "vitest";

import { t } from "../i18n";
import { cleanedHostNames } from "./chainCleanup";
import { canTogglePin, hopProgressText, statusBadge, terminalSessionOf } from "./hostStatus";
import { lastConnectedText } from "./relativeTime";
import { percentText, rateText } from "./resourceFigures";

const MIN = 60_000;
const NOW = Date.UTC(2026, 5, 20, 12);

describe("the last connection's time", () => {
  it.each([
    [undefined, "从未连接"],
    [NOW - 59_999, "刚刚"],
    [NOW - MIN, "1 分钟前"],
    [NOW - 59 * MIN, "59 分钟前"],
    [NOW - 60 * MIN, "1 小时前"],
    [NOW - 24 * 60 * MIN + 1, "23 小时前"],
    [NOW - 24 * 60 * MIN, "1 天前"],
    [NOW - 7 * 24 * 60 * MIN + 1, "6 天前"],
  ])("%s", (at, text) => {
    expect(lastConnectedText(at, NOW, "zh-CN", t)).toBe(text);
  });

  it("gives the date from seven days on", () => {
    const at = NOW - 7 * 24 * 60 * MIN;
    expect(lastConnectedText(at, NOW, "zh-CN", t)).toBe(new Date(at).toLocaleDateString("zh-CN"));
  });
});

describe("the jump chain clean-up names", () => {
  it.each([
    [["a"], "a"],
    [["a", "b", "c"], "a、b、c"],
    [["a", "b", "c", "d"], "a、b、c… (等 1 台)"],
    [["a", "b", "c", "d", "e", "f"], "a、b、c… (等 3 台)"],
  ])("%j", (names, text) => {
    expect(cleanedHostNames(names, t)).toBe(text);
  });
});

describe("the status badge", () => {
  const host = { host: "10.1.1.1", port: 2200 };
  const online = terminalSessionOf({ terminal: { status: "online", sessionId: "s1" } });
  const offline = terminalSessionOf({ terminal: { status: "offline", sessionId: "" } });
  it.each([
    [online, undefined, ["在线", "success", null]],
    [terminalSessionOf({ terminal: { status: "connecting", sessionId: "" } }), undefined, ["连接中…", "warning", null]],
    [offline, { state: "reachable", latencyMs: 12 } as const, ["离线", "success", "TCP 可达 · 延迟 12ms"]],
    [offline, { state: "unreachable", error: "refused" } as const, ["离线", "danger", "TCP 不可达 · 连接被拒绝"]],
    [offline, { state: "unreachable", error: "timeout" } as const, ["离线", "danger", "TCP 不可达 · 超时"]],
    [offline, { state: "unreachable", error: "probe-error" } as const, ["离线", "danger", "TCP 不可达 · 探测出错"]],
    [offline, { state: "unreachable", error: "a-newer-word" } as const, ["离线", "danger", "TCP 不可达 · a-newer-word"]],
    [offline, { state: "unreachable", error: "" } as const, ["离线", "danger", "TCP 不可达 · 不可达"]],
    [terminalSessionOf(undefined), { state: "pending" } as const, ["离线", "warning", "正在探测 10.1.1.1:2200"]],
  ])("%j with %j", (session, reach, [label, tone, tooltip]) => {
    const badge = statusBadge(session, reach, host, t);
    expect([badge.label, badge.tone, badge.tooltip]).toEqual([label, tone, tooltip]);
  });

  it("allows pinning only an online host with a session, and unpinning always", () => {
    const onlineWithout = terminalSessionOf({ terminal: { status: "online", sessionId: "" } });
    expect([canTogglePin(false, online), canTogglePin(false, onlineWithout), canTogglePin(false, offline), canTogglePin(true, offline)]).toEqual([true, false, false, true]);
  });

  it("names the hop being connected, else its address", () => {
    expect(hopProgressText({ hop: 1, total: 2, hostName: "bastion", host: "10.0.0.1" }, t)).toBe("正在连接跳板 1/2（bastion）");
    expect(hopProgressText({ hop: 2, total: 2, hostName: "", host: "10.0.0.9" }, t)).toBe("正在连接跳板 2/2（10.0.0.9）");
    expect(hopProgressText(undefined, t)).toBeNull();
  });
});

describe("resource figures", () => {
  it.each([
    [12.345, "12.3%"],
    [100, "100%"],
    [undefined, null],
    [Number.NaN, null],
  ])("percent %s", (value, text) => {
    expect(percentText(value)).toBe(text);
  });

  it.each([
    [0, "0 B/s"],
    [1023, "1023 B/s"],
    [1024, "1 KB/s"],
    [1536, "1.5 KB/s"],
    [5 * 1024 ** 3, "5 GB/s"],
    [3 * 1024 ** 5, "3072 TB/s"],
    [null, null],
  ])("rate %s", (value, text) => {
    expect(rateText(value)).toBe(text);
  });
});
