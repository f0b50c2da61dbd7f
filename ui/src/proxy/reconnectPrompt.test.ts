import { describe, expect, it } from "vitest";

import { liveHostIds } from "./reconnectPrompt";

describe("hosts the proxy question is about", () => {
  it("takes hosts with an SSH pane or a file session, each once", () => {
    const panes = [
      { kind: "ssh", hostId: "web" },
      { kind: "local" },
      { kind: "ssh", hostId: "web" },
      { kind: "serial", hostId: "ignored" },
    ];
    const connections = {
      web: { file: { sessionId: "s1", status: "online" } },
      files: { file: { sessionId: "s2", status: "online" } },
      idle: { file: { sessionId: "", status: "offline" } },
      odd: { file: null },
    };
    expect(liveHostIds(panes, connections)).toEqual(["web", "files"]);
  });
});
