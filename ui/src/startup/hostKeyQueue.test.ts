import { describe, expect, it } from "vitest";

import { HostKeyQueue } from "./hostKeyQueue";
import { trayLabel } from "./trayHosts";

describe("HostKeyQueue", () => {
  it("shows one prompt at a time, each request once, never one already closed", () => {
    const shown: string[] = [];
    const dismissed: string[] = [];
    const q = new HostKeyQueue((r) => shown.push(r.key), (k) => dismissed.push(k));
    q.offer({ key: "a" });
    q.offer({ key: "a" });
    q.offer({ key: "b" });
    q.offer({ key: "b" });
    expect(shown).toEqual(["a"]);
    q.closedByCore("c");
    q.offer({ key: "c" });
    q.answered("a");
    expect(shown).toEqual(["a", "b"]);
    q.closedByCore("b");
    expect(dismissed).toEqual(["b"]);
    q.offer({ key: "b" });
    expect(shown).toEqual(["a", "b"]);
    expect(q.showing).toBeNull();
  });
});

describe("tray labels", () => {
  const host = { id: "h", name: "", host: "h", port: 2222, username: "root", auth: { type: "agent" as const }, group: "", tags: [], favorite: false, encoding: "utf-8" };
  it.each([
    [{}, "root@h:2222"],
    [{ port: 22 }, "root@h"],
    [{ username: "", port: 22 }, "h"],
    [{ name: "Prod" }, "Prod"],
  ])("%j gives %s", (patch, label) => {
    expect(trayLabel({ ...host, ...patch })).toBe(label);
  });
});
