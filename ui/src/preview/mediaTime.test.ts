// @vitest-environment node
import { describe, expect, it } from "vitest";

import { mediaTime } from "./mediaTime";

describe("media times", () => {
  it.each([
    [0, "0:00"],
    [65.9, "1:05"],
    [3599, "59:59"],
    [3600, "1:00:00"],
    [7325, "2:02:05"],
    [Number.NaN, "0:00"], // the length before the metadata arrived
  ])("%s s → %s", (seconds, text) => {
    expect(mediaTime(seconds)).toBe(text);
  });
});
