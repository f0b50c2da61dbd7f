import { describe, expect, it, vi } from "vitest";

import { addLazyFaces } from "./lazyFaces";
import { StackFaceWatch } from "./stackFaceWatch";

// A face whose load the test settles; it records whether anyone asked it to load.
function fakeFace(family: string, status: FontFaceLoadStatus = "unloaded") {
  let settle!: { resolve: () => void; reject: (e: unknown) => void };
  const loaded = new Promise<FontFace>((resolve, reject) => {
    settle = {
      resolve: () => ((face.status = "loaded"), resolve(face as never)),
      reject: (e) => ((face.status = "error"), reject(e)),
    };
  });
  const face = { family, status, loaded, load: vi.fn() };
  return { face, settle };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

describe("lazy faces", () => {
  it("adds faces without loading them; one that fails later leaves the set and is reported", async () => {
    const set = new Set<unknown>();
    const failed = vi.fn();
    const good = fakeFace("Ombrel UI CJK");
    const bad = fakeFace("Ombrel Text Symbols");
    addLazyFaces({ add: (f) => set.add(f), delete: (f) => set.delete(f) }, [good.face, bad.face] as never, failed);
    expect(set.size).toBe(2);
    expect(good.face.load).not.toHaveBeenCalled();
    bad.settle.reject(new Error("404"));
    good.settle.resolve();
    await flush();
    expect([...set]).toEqual([good.face]);
    expect(failed).toHaveBeenCalledTimes(1);
    expect(failed).toHaveBeenCalledWith(bad.face, new Error("404"));
  });
});

describe("terminal stack face watch", () => {
  it("redraws once per face of the stack that loads, never for others, and not after disposal", async () => {
    let stack = '"Ombrel CJK Sarasa Term SC", Menlo, "Symbols Nerd Font", monospace';
    const nerd = fakeFace('"Symbols Nerd Font"');
    const cjk = fakeFace("ombrel cjk sarasa term sc", "loading");
    const emoji = fakeFace("Ombrel Emoji");
    const done = fakeFace("Menlo", "loaded");
    const faces = [nerd.face, cjk.face, emoji.face, done.face];
    const arrived = vi.fn();
    const watch = new StackFaceWatch(() => faces as never, () => stack, arrived);
    watch.scan();
    watch.scan();
    for (const f of [nerd, cjk, emoji, done]) f.settle.resolve();
    await flush();
    expect(arrived).toHaveBeenCalledTimes(2);

    // A face added later, and the stack changed to name it, count after the next scan.
    const late = fakeFace("Ombrel Emoji");
    faces.push(late.face);
    stack += ', "Ombrel Emoji"';
    watch.scan();
    late.settle.resolve();
    await flush();
    expect(arrived).toHaveBeenCalledTimes(3);

    const afterDispose = fakeFace("Menlo");
    faces.push(afterDispose.face);
    watch.scan();
    watch.dispose();
    afterDispose.settle.resolve();
    await flush();
    expect(arrived).toHaveBeenCalledTimes(3);
  });
});
