import { describe, expect, it } from "vitest";

import { meterPercent, percentText, rateText, sizeText, usageText } from "./cardFigures";

describe("monitor card figures", () => {
  it("writes sizes, usage, rates and clamped percentages", () => {
    const cases: Array<[string | null, string | null]> = [
      [usageText(1536, 2048), "1.5 KB / 2 KB"],
      [sizeText(1023), "1023 B"],
      [sizeText(150 * 1024 + 300), "150 KB"],
      [sizeText(99.94 * 1024 * 1024), "99.9 MB"],
      [sizeText(5 * 1024 ** 5), "5120 TB"],
      [sizeText(null), null],
      [usageText(1, undefined), null],
      [rateText(1536), "1.5 KB/s"],
      [rateText(-1), null],
      [percentText(104.2), "100%"],
      [percentText(12.34), "12.3%"],
      [percentText("12"), null],
    ];
    for (const [actual, expected] of cases) expect(actual).toBe(expected);
    expect(meterPercent(104.2)).toBe(100);
    expect(meterPercent(-3)).toBe(0);
    expect(meterPercent(null)).toBe(0);
  });
});
