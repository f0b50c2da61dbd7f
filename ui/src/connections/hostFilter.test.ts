import { describe, expect, it } from "vitest";

import { builtinLocalProfile } from "../config/defaults";
import { filterChoices, filterHosts, hostMatches, localProfileMatches } from "./hostFilter";
import { savedHost } from "./testHosts";

describe("host search", () => {
  const web = savedHost("h", { name: "web", host: "10.0.0.8", username: "deploy", group: "prod", tags: ["nginx"] });
  it.each([
    ["wb", true],
    ["WB", true],
    ["  web  ", true],
    ["", true],
    ["bw", false],
    ["wbb", false],
    ["dply", true],
    ["prodngx", true],
    ["10008", true],
    ["webz", false],
  ])("%j finds web: %s", (search, found) => {
    expect(hostMatches(web, search)).toBe(found);
  });

  it("matches a local profile on its title, shell, folder and the local words", () => {
    const profile = { ...builtinLocalProfile(), shell: "/usr/bin/fish", cwd: "/srv/work" };
    const words = "本机 本地 local terminal 终端";
    expect(["fish", "srv", "本地", "term", "zsh-less"].map((s) => localProfileMatches(profile, "Work shell", words, s))).toEqual([true, true, true, true, false]);
  });
});

describe("host filters", () => {
  const hosts = [
    savedHost("a", { favorite: true, tags: ["db"], group: "prod" }),
    savedHost("b", { tags: ["web", "db"], group: "stage" }),
    savedHost("c", { group: "prod", lastConnectedAt: 5 }),
  ];
  it.each([
    [{ kind: "all" } as const, ["a", "b", "c"]],
    [{ kind: "favorites" } as const, ["a"]],
    [{ kind: "recent" } as const, ["c"]],
    [{ kind: "tag", value: "db" } as const, ["a", "b"]],
    [{ kind: "group", value: "prod" } as const, ["a", "c"]],
  ])("%j", (filter, shown) => {
    expect(filterHosts(hosts, filter, "").map((h) => h.id)).toEqual(shown);
  });

  it("offers the tags and groups in use, sorted", () => {
    expect(filterChoices([...hosts, savedHost("d", { tags: ["", "app"] })], "en-US")).toEqual({ tags: ["app", "db", "web"], groups: ["prod", "stage"] });
  });
});
