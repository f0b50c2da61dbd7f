import { beforeEach, describe, expect, it, vi } from "vitest";

import { useToastStore } from "../stores/toastStore";
import { cellAtPoint, copyImage, saveImage } from "./imageExport";

const png = () => Promise.resolve(new Uint8Array([137, 80, 78, 71]));
const errors = () => useToastStore.getState().toasts.filter((t) => t.kind === "error").map((t) => t.title);

function coreAnswering(answers: Record<string, unknown>) {
  const call = vi.fn(async (name: string) => {
    const answer = answers[name];
    if (answer instanceof Error) throw answer;
    return answer;
  });
  return { call } as never as { call: typeof call };
}

describe("the cell under the pointer", () => {
  const screen = { left: 10, top: 20, width: 800, height: 480 };
  it.each([
    [10, 20, { col: 0, row: 100 }],
    [809.9, 499.9, { col: 79, row: 123 }],
    [410, 260, { col: 40, row: 112 }],
    [9, 260, null],
    [810, 260, null],
    [410, 500, null],
  ])("(%s, %s)", (x, y, cell) => {
    expect(cellAtPoint(screen, x, y, 80, 24, 100)).toEqual(cell);
  });
});

describe("image export", () => {
  beforeEach(() => useToastStore.setState({ toasts: [] }));

  it("saves after the user picked a path, and does nothing when the dialog is dismissed", async () => {
    const core = coreAnswering({ pick_local_save_path: "/tmp/shot.png", save_terminal_image: null });
    await saveImage(core as never, png);
    expect(core.call.mock.calls).toEqual([
      ["pick_local_save_path", { defaultName: "image.png", extensions: ["png"] }],
      ["save_terminal_image", { png: [137, 80, 78, 71], path: "/tmp/shot.png" }],
    ]);

    const dismissed = coreAnswering({ pick_local_save_path: null });
    const encode = vi.fn(png);
    await saveImage(dismissed as never, encode);
    expect(dismissed.call).toHaveBeenCalledTimes(1);
    expect(encode).not.toHaveBeenCalled();
    expect(errors()).toEqual([]);
  });

  it("says so when copying or saving fails", async () => {
    await copyImage(coreAnswering({ copy_terminal_image: new Error("Invalid image") }) as never, png);
    await saveImage(coreAnswering({ pick_local_save_path: "/x", save_terminal_image: new Error("denied") }) as never, png);
    expect(errors()).toEqual(["无法复制图片", "无法保存图片"]);
  });
});
