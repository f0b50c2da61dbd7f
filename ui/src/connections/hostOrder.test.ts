import { beforeEach, describe, expect, it } from "vitest";

import { useHostStore } from "../stores/hostStore";
import { filterHosts } from "./hostFilter";
import { recentHosts, sortHosts } from "./hostOrder";
import { savedHost } from "./testHosts";

const ids = (hosts: { id: string }[]) => hosts.map((h) => h.id);

describe("host order", () => {
  it("puts dragged hosts first by their number, then the most recently connected, then by name", () => {
    const hosts = [
      savedHost("zeta"),
      savedHost("alpha"),
      savedHost("old", { lastConnectedAt: 1000 }),
      savedHost("new", { lastConnectedAt: 5000 }),
      savedHost("second", { displayOrder: 2000 }),
      savedHost("first", { displayOrder: 1000, lastConnectedAt: 1 }),
      savedHost("unnamed", { name: "", host: "beta.example" }),
    ];
    expect(ids(sortHosts(hosts, "en-US"))).toEqual(["first", "second", "new", "old", "alpha", "unnamed", "zeta"]);
  });

  it("lists at most 12 recent hosts and never one that was never connected", () => {
    const hosts = Array.from({ length: 14 }, (_, i) => savedHost(`h${i}`, { lastConnectedAt: i === 3 ? undefined : 100 + i }));
    const recent = recentHosts(sortHosts(hosts, "en-US"));
    expect(recent).toHaveLength(12);
    expect(ids(recent)).not.toContain("h3");
    expect(recent[0].id).toBe("h13");
    expect(ids(filterHosts(sortHosts(hosts, "en-US"), { kind: "recent" }, ""))).toEqual(ids(recent));
  });
});

describe("reorderHost", () => {
  beforeEach(() => useHostStore.setState(useHostStore.getInitialState(), true));

  it("moves the host to the target's place and numbers every host in steps of 1000", () => {
    useHostStore.getState().replace([savedHost("a"), savedHost("b"), savedHost("c"), savedHost("d")], []);
    useHostStore.getState().reorderHost("d", "b");
    expect(useHostStore.getState().hosts.map((h) => [h.id, h.displayOrder])).toEqual([
      ["a", 1000],
      ["d", 2000],
      ["b", 3000],
      ["c", 4000],
    ]);
    useHostStore.getState().reorderHost("a", "c");
    expect(ids(useHostStore.getState().hosts)).toEqual(["d", "b", "c", "a"]);
    expect(ids(sortHosts(useHostStore.getState().hosts, "en-US"))).toEqual(["d", "b", "c", "a"]);
  });

  it.each([
    ["onto itself", "a", "a"],
    ["from a missing host", "x", "a"],
    ["onto a missing host", "a", "x"],
  ])("ignores a move %s", (_, moved, target) => {
    useHostStore.getState().replace([savedHost("a"), savedHost("b")], []);
    const before = useHostStore.getState().hosts;
    useHostStore.getState().reorderHost(moved, target);
    expect(useHostStore.getState().hosts).toBe(before);
  });
});
