import { describe, expect, it } from "vitest";

import { hasLocation, toggleLocalBookmark, toggleLocation } from "./bookmarks";

describe("bookmarks and pairs", () => {
  it("toggles a local bookmark named after its folder", () => {
    const once = toggleLocalBookmark([], "/home/me/projects");
    expect(once).toEqual([expect.objectContaining({ name: "projects", path: "/home/me/projects" })]);
    expect(toggleLocalBookmark(once, "/home/me/projects")).toEqual([]);
  });

  it("tells a bookmark from a pair of the same remote folder and a host from another", () => {
    let locations = toggleLocation([], { hostId: "h1", remotePath: "/srv/www" });
    locations = toggleLocation(locations, { hostId: "h1", remotePath: "/srv/www", localPath: "/home/me/site" });
    expect(locations.map((l) => l.name)).toEqual(["www", "site ↔ www"]);
    expect(hasLocation(locations, { hostId: "h2", remotePath: "/srv/www" })).toBe(false);
    locations = toggleLocation(locations, { hostId: "h1", remotePath: "/srv/www" });
    expect(locations.map((l) => l.name)).toEqual(["site ↔ www"]);
  });
});
