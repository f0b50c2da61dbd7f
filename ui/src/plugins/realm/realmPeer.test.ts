import { describe, expect, it } from "vitest";

import { MAX_OPEN_REQUESTS, RealmPeer } from "./realmPeer";
import { portPair } from "./realmPorts.testSupport";

describe("the realm's port", () => {
  it("answers a reply that cannot cross with an error instead of leaving it open", async () => {
    const ports = portPair();
    // The page's end answers with a value no port can carry.
    new RealmPeer(ports.page, { request: () => new Map([["f", () => 1]]), note: () => {} });
    const realm = new RealmPeer(ports.realm, { request: () => null, note: () => {} });
    await expect(realm.request("invoke", {})).rejects.toThrow("reply cannot cross to the other side");
  });

  it("refuses new requests while the other side leaves too many unanswered, and fails them all when closed", async () => {
    const silent = { postMessage: () => {}, addEventListener: () => {} };
    const peer = new RealmPeer(silent, { request: () => null, note: () => {} });
    const open = Array.from({ length: MAX_OPEN_REQUESTS }, () => peer.request("apply", {}));
    await expect(peer.request("apply", {})).rejects.toThrow("the other side is not answering");
    peer.close("插件 p 已停止");
    const outcomes = await Promise.allSettled(open);
    expect(outcomes.every((o) => o.status === "rejected" && (o.reason as Error).message === "插件 p 已停止")).toBe(true);
  });
});
