import { describe, expect, it } from "vitest";

import { paneAt, parseFileDrop } from "./systemDrop";

describe("files dropped from the system", () => {
  it("keeps absolute paths other than the root and refuses malformed events", () => {
    expect(parseFileDrop({ paths: ["/home/me/a.txt", "/", "relative", 7, "/srv/dir"], x: 10, y: 20 })).toEqual({ paths: ["/home/me/a.txt", "/srv/dir"], x: 10, y: 20 });
    expect(parseFileDrop({ paths: ["/"], x: 1, y: 1 })).toBeNull();
    expect(parseFileDrop({ paths: "/a", x: 1, y: 1 })).toBeNull();
    expect(parseFileDrop(null)).toBeNull();
  });

  it("finds the pane under the drop point", () => {
    const root = document.createElement("div");
    root.innerHTML = '<section data-file-pane="remote"><div class="row">x</div></section>';
    document.body.append(root);
    const row = root.querySelector(".row")!;
    const fake = { elementFromPoint: (x: number) => (x === 5 ? row : document.body) } as unknown as Document;
    expect(paneAt(5, 5, fake)).toBe("remote");
    expect(paneAt(500, 5, fake)).toBeNull();
    root.remove();
  });
});
