// @vitest-environment node
import { describe, expect, it } from "vitest";

import { exceedsLimit, highlightLanguageFor, providerFor } from "./providers";

describe("preview providers", () => {
  it.each([
    [".bashrc", null],
    ["/home/u/Makefile", null],
    ["trailing.", null],
    ["/docs/X.MD", "builtin.markdown"],
    ["C:\\dir\\notes.Markdown", "builtin.markdown"],
    ["archive.tar.gz", null],
    ["/a.b/report.pdf", "builtin.pdf"],
    ["photo.JPEG", "builtin.image"],
    ["clip.ogv", "builtin.media"],
    [".env", null],
    ["prod.env", "builtin.text"],
    ["data.TSV", "builtin.csv"],
    ["book.xlsm", "builtin.xlsx"],
  ])("%s → %s", (path, id) => {
    expect(providerFor(path)?.id ?? null).toBe(id);
  });

  it("refuses a 12 MiB log by size before any read, but not a 12 MiB image", () => {
    const size = 12 * 1024 * 1024;
    expect(exceedsLimit(providerFor("big.log")!, size)).toBe(true);
    expect(exceedsLimit(providerFor("big.log")!, 10 * 1024 * 1024)).toBe(false);
    expect(exceedsLimit(providerFor("big.png")!, size)).toBe(false);
  });

  it.each([
    ["main.tsx", "typescript"],
    ["unit.service", "ini"],
    ["x.vue", "xml"],
    ["notes.txt", null],
  ])("highlighting language of %s", (path, language) => {
    expect(highlightLanguageFor(path)).toBe(language);
  });
});
