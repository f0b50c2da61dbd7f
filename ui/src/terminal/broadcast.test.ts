import { beforeEach, describe, expect, it, vi } from "vitest";

import { broadcastInput, broadcastTargets, registerBroadcastWriter, useBroadcastStore } from "./broadcast";

describe("input broadcast", () => {
  beforeEach(() => useBroadcastStore.setState({ groups: [] }));

  it("reaches the other members of groups that are on and have two panes or more", () => {
    const store = useBroadcastStore.getState();
    store.setGroup("g1", ["a", "b", "c"], true);
    store.setGroup("off", ["a", "d"], false);
    store.setGroup("alone", ["e", "e"], true);
    store.setGroup("g2", ["c", "f"], true);
    expect(broadcastTargets("a")).toEqual(["b", "c"]);
    expect(broadcastTargets("c")).toEqual(["a", "b", "f"]);
    expect(broadcastTargets("d")).toEqual([]);
    expect(broadcastTargets("e")).toEqual([]);
  });

  it("writes typed text to the other members' backends only", () => {
    useBroadcastStore.getState().setGroup("g", ["a", "b", "c"], true);
    const writes = { a: vi.fn(), b: vi.fn(), c: vi.fn() };
    const unregister = Object.entries(writes).map(([id, fn]) => registerBroadcastWriter(id, fn));
    broadcastInput("a", "ls\r");
    expect(writes.a).not.toHaveBeenCalled();
    expect(writes.b).toHaveBeenCalledWith("ls\r");
    expect(writes.c).toHaveBeenCalledWith("ls\r");
    unregister[2]();
    broadcastInput("a", "x");
    expect(writes.c).toHaveBeenCalledTimes(1);
  });
});
