import { beforeEach, describe, expect, it } from "vitest";

import { builtinLocalProfile } from "../config/defaults";
import { savedHost } from "../connections/testHosts";
import { useHostStore } from "./hostStore";

const store = () => useHostStore.getState();

describe("the host store", () => {
  beforeEach(() => useHostStore.setState(useHostStore.getInitialState(), true));

  it("drops a removed host from every chain and returns the hosts that named it", () => {
    store().replace([savedHost("hop"), savedHost("a", { jumpChain: ["hop"] }), savedHost("b", { jumpChain: ["other", "hop"] }), savedHost("c")], []);
    const cleaned = store().removeHost("hop");
    expect(cleaned.map((h) => h.id)).toEqual(["a", "b"]);
    expect(store().hosts.map((h) => [h.id, h.jumpChain])).toEqual([
      ["a", []],
      ["b", ["other"]],
      ["c", undefined],
    ]);
  });

  it("keeps the last local profile and moves the default one to the front", () => {
    const second = { ...builtinLocalProfile(), id: "fish", shell: "/usr/bin/fish" };
    store().upsertLocalProfile(second);
    store().setDefaultLocalProfile("fish");
    expect(store().localProfiles.map((p) => p.id)).toEqual(["fish", "local"]);
    store().removeLocalProfile("local");
    store().removeLocalProfile("fish");
    expect(store().localProfiles.map((p) => p.id)).toEqual(["fish"]);
  });

  it("flips a favourite and stamps a connection", () => {
    store().replace([savedHost("a")], []);
    store().toggleFavorite("a");
    store().touchHost("a", 1234);
    expect(store().hosts[0]).toMatchObject({ favorite: true, lastConnectedAt: 1234 });
  });
});
