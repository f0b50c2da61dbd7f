import { describe, expect, it } from "vitest";

import { describeError, t } from "../i18n";
import { affectedCounts, hasLiveConnections, reconnectOutcome } from "./reconnectOutcome";

const full = { terminalRequested: 2, terminalRestored: 2, sftpRequested: 1, sftpRestored: 1, tunnelsRequested: 0, tunnelsRestored: 0, transfersInterrupted: 0, failures: [] };
const outcome = (result: object) => reconnectOutcome(result, t, describeError);

describe("the reconnection outcome", () => {
  it("is full success only when every requested count came back", () => {
    expect(outcome(full)).toEqual({
      partial: false,
      title: "连接已恢复",
      description: "终端 2/2、文件传输 1/1、隧道 0/0 已恢复。",
      duration: 4200,
    });
    expect(outcome({ ...full, sftpRestored: 0 })).toMatchObject({ partial: true, title: "配置已保存，部分连接恢复失败", duration: 7200 });
  });

  it("names three failures, then how many more, with the stopped transfers", () => {
    const failures = [
      { kind: "terminal", name: "web", error: { code: "ssh.connect_failed_or_timeout" } },
      { kind: "sftp", error: "boom" },
      { kind: "tunnel", name: "127.0.0.1:8080", error: { code: "tunnel.rule_missing" } },
      { kind: "tunnel", name: "x", error: "y" },
      { kind: "tunnel", name: "z", error: "w" },
    ];
    const result = outcome({ ...full, transfersInterrupted: 3, failures });
    expect(result.partial).toBe(true);
    expect(result.description).toBe(
      "终端 2/2、文件传输 1/1、隧道 0/0 已恢复。已停止 3 个文件传输，可手动重试。 " +
        `终端 web: ${describeError({ code: "ssh.connect_failed_or_timeout" })}; 文件传输 —: boom; 隧道 127.0.0.1:8080: 找不到匹配的隧道规则，未自动恢复; 另有 2 项失败`,
    );
  });
});

describe("what the confirmation counts", () => {
  it.each([
    [{ paneIds: [], terminalTransportActive: true }, { terminalCount: 1, sftpCount: 0, tunnelCount: 0 }],
    [{ paneIds: ["a", "b"], terminalTransportActive: true, fileTransportActive: true, activeTunnels: [{ forward: {} }, { forward: {} }] }, { terminalCount: 2, sftpCount: 1, tunnelCount: 2 }],
    [{ paneIds: [], terminalTransportActive: false, fileTransportActive: true }, { terminalCount: 0, sftpCount: 1, tunnelCount: 0 }],
  ])("%j", (resources, counts) => {
    expect(affectedCounts(resources)).toEqual(counts);
  });

  it("counts a host whose only live connection is a tunnel as connected", () => {
    expect(hasLiveConnections({ paneIds: [], activeTunnels: [{ forward: {} }] })).toBe(true);
    expect(hasLiveConnections({ paneIds: [], activeTunnels: [] })).toBe(false);
  });
});
