import { beforeEach, describe, expect, it } from "vitest";
import "../i18n";

import { builtinLocalProfile } from "../config/defaults";
import { savedHost } from "../connections/testHosts";
import { useHostStore } from "./hostStore";
import { useToastStore } from "./toastStore";

const store = () => useHostStore.getState();

describe("the host store", () => {
  beforeEach(() => useHostStore.setState(useHostStore.getInitialState(), true));

  it("drops a removed host from every chain, tells which hosts named it and returns them", () => {
    useToastStore.setState({ toasts: [] });
    store().replace([savedHost("hop"), savedHost("a", { jumpChain: ["hop"] }), savedHost("b", { name: "", host: "10.0.0.2", jumpChain: ["other", "hop"] }), savedHost("c")], []);
    const cleaned = store().removeHost("hop");
    expect(cleaned.map((h) => h.id)).toEqual(["a", "b"]);
    expect(store().hosts.map((h) => [h.id, h.jumpChain])).toEqual([
      ["a", []],
      ["b", ["other"]],
      ["c", undefined],
    ]);
    expect(useToastStore.getState().toasts.map((x) => [x.title, x.description])).toEqual([["已清理失效跳板机引用", "已从 2 台主机的链路中移除失效引用：a、10.0.0.2"]]);
    store().removeHost("c");
    expect(useToastStore.getState().toasts).toHaveLength(1);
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
