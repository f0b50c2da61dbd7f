import { describe, expect, it } from "vitest";

import { railFocus } from "./railKeys";

describe("rail keyboard focus", () => {
  it.each([
    [0, "ArrowUp", 3, 0],
    [1, "ArrowUp", 3, 0],
    [2, "ArrowDown", 3, 2],
    [0, "ArrowRight", 3, 1],
    [2, "Home", 3, 0],
    [0, "End", 3, 2],
    [1, "Enter", 3, null],
    [0, "ArrowDown", 0, null],
  ])("from %i with %s among %i goes to %s", (index, key, count, expected) => {
    expect(railFocus(index as number, key as string, count as number)).toBe(expected);
  });
});
