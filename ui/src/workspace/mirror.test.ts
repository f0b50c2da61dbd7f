import { describe, expect, it } from "vitest";

import { defaultSettings } from "../config/defaults";
import { emptyWorkspace } from "../stores/workspaceStore";
import { mirrorArgs, MirrorQueue } from "./mirror";
import * as m from "./model";

describe("MirrorQueue", () => {
  it("never overlaps calls, skips unchanged texts and goes on after a failure", async () => {
    let running = 0;
    let maxRunning = 0;
    const sent: unknown[] = [];
    const invoke = (async (_name: string, args: unknown) => {
      running++;
      maxRunning = Math.max(maxRunning, running);
      await new Promise((r) => setTimeout(r, 5));
      running--;
      sent.push(args);
      if (sent.length === 1) throw "connections.unavailable";
    }) as never;
    const queue = new MirrorQueue(invoke);
    const ws = emptyWorkspace();
    const settings = defaultSettings();
    const a = mirrorArgs(ws, settings, []);
    const b = mirrorArgs({ ...ws, activeTabId: "t" }, settings, []);
    void queue.offer(a);
    void queue.offer(a); // same text: not sent again
    void queue.offer(b);
    await queue.offer(b);
    expect(maxRunning).toBe(1);
    expect(sent).toHaveLength(2);
  });

  it("describes SSH panes with clamped sizes and the hosts they use", () => {
    const ws = emptyWorkspace();
    ws.panes = {
      p1: { id: "p1", kind: "ssh", hostId: "h1", cols: 1.9, rows: 100000 },
      p2: { id: "p2", kind: "local" },
      p3: { id: "p3", kind: "ssh", hostId: "quick-1" },
    };
    ws.quickConnectHosts = m.quickHostsOf([{ id: "quick-1", host: "q" }]);
    const host = { id: "h1", name: "", host: "h", port: 22, username: "u", auth: { type: "agent" as const }, group: "", tags: [], favorite: false, encoding: "utf-8" };
    const args = mirrorArgs(ws, { ...defaultSettings(), termType: " " }, [host]);
    expect(args.panes.map((p) => [p.id, p.cols, p.rows, p.termType])).toEqual([
      ["p1", 2, 65535, "xterm-256color"],
      ["p3", 80, 24, "xterm-256color"],
    ]);
    expect(args.hosts.map((h) => h.id)).toEqual(["h1", "quick-1"]);
  });
});
