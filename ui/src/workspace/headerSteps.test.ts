import { describe, expect, it } from "vitest";

import { headerLayout } from "./headerSteps";

describe("pane header width steps", () => {
  it.each<[boolean, number, string[], string[]]>([
    [false, 300, [], []],
    [false, 299, ["broadcast", "recorder"], []],
    [false, 239, ["broadcast", "recorder", "commandNav"], []],
    [false, 199, ["broadcast", "recorder", "commandNav", "split"], []],
    [false, 169, ["broadcast", "recorder", "commandNav", "split", "close"], []],
    [true, 240, [], []],
    [true, 239, [], ["openExternal"]],
    [true, 179, ["close"], ["openExternal"]],
  ])("preview %s at %i px", (preview, width, inMenu, hidden) => {
    const got = headerLayout(preview, width);
    expect([[...got.inMenu], [...got.hidden]]).toEqual([inMenu, hidden]);
  });
});
