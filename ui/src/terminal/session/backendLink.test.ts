import type { Terminal } from "@xterm/xterm";
import { describe, expect, it } from "vitest";

import { coreOver } from "../../bridge/core";
import type { AttachReply } from "../../bridge/payloads";
import type { Pane } from "../../stores/workspaceStore";
import type { PaneBackends } from "../../workspace/paneBackends";
import { BackendLink } from "./backendLink";

describe("typing into a pane whose backend is still attaching", () => {
  it("keeps the keys in the order they were typed", async () => {
    const written: string[] = [];
    let attachAsked!: () => void;
    const asked = new Promise<void>((resolve) => (attachAsked = resolve));
    let answerAttach!: (reply: AttachReply) => void;
    const invoke = async <T,>(name: string, args?: Record<string, unknown>) => {
      if (name === "pty_write") written.push(String(args?.data));
      if (name !== "pty_attach") return null as T;
      attachAsked();
      return new Promise<T>((resolve) => (answerAttach = resolve as never));
    };
    const core = coreOver(invoke);
    const term = { cols: 80, rows: 24, write: (_: string, parsed?: () => void) => parsed?.() } as unknown as Terminal;
    const backends = { ensure: async () => "pty-1" } as unknown as PaneBackends;
    const events = { connected() {}, beforeChunk() {}, output() {}, ended() {}, refit() {}, environmentToken() {} };
    const link = new BackendLink(core, backends, { id: "p1", kind: "local" } as Pane, term, events);
    // As the terminal's input handler does: straight to the backend, or held until it may.
    const type = (data: string) => (link.acceptsInput ? link.send(data) : link.hold(data));

    type("echo ");
    const started = link.start((data) => link.send(data));
    await asked;
    type("back");
    answerAttach({ chunks: [], truncated: false, firstSeq: 0, running: true, exitCode: null } as unknown as AttachReply);
    await started;
    type("-10");
    await new Promise((r) => setTimeout(r, 0));
    expect(written.join("")).toBe("echo back-10");
  });
});
