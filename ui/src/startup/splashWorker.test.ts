import { readFileSync } from "node:fs";
import path from "node:path";
import { describe, expect, it } from "vitest";

// The splash worker's program, as the entry page carries it, run against a fake clock and a
// canvas that counts what was drawn.
const page = readFileSync(path.join(__dirname, "../../index.html"), "utf8");
const source = /<script type="text\/plain" id="splash-worker-src">([\s\S]*?)<\/script>/.exec(page)?.[1] ?? "";

function startWorker(reduce = false) {
  let now = 0;
  const timers: Array<{ at: number; run: () => void }> = [];
  const context = new Proxy(
    { clears: 0, letterSpacing: "", measureText: (text: string) => ({ width: 10 * text.length }) } as Record<string, unknown>,
    {
      get: (target, key) => (key in target ? target[key as string] : () => {}),
      set: (target, key, value) => ((target[key as string] = value), true),
    },
  );
  context.clearRect = () => (context.clears as number)++;
  const canvas = { width: 0, height: 0, getContext: () => context };
  const scope = {
    onmessage: null as null | ((e: { data: unknown }) => void),
    postMessage: () => {},
    performance: { now: () => now },
    setTimeout: (run: () => void, ms: number) => timers.push({ at: now + ms, run }),
  };
  new Function("self", `with (self) { ${source}\n; self.onmessage = onmessage; }`)(scope);
  const advanceTo = (t: number) => {
    for (;;) {
      timers.sort((a, b) => a.at - b.at);
      const next = timers[0];
      if (!next || next.at > t) break;
      timers.shift();
      now = next.at;
      next.run();
    }
    now = t;
  };
  const message = (data: Record<string, unknown>) => scope.onmessage!({ data });
  message({ type: "init", canvas, w: 800, h: 600, dpr: 1, colors: {}, reduce });
  return { frames: () => context.clears as number, advanceTo, message };
}

describe("the splash worker", () => {
  it("draws the animation, then only when the caret blinks, and again after a resize", () => {
    const worker = startWorker();
    worker.advanceTo(1400);
    const animated = worker.frames();
    // Noise glyphs every 64 ms, six letters locking, and every frame of the settle phase.
    expect(animated).toBeGreaterThan(25);

    // Settled: the caret is on until 528 ms into each 1.1 s period, off after it.
    worker.advanceTo(2190);
    const settled = worker.frames();
    expect(settled - animated).toBeLessThanOrEqual(2);
    worker.advanceTo(2210);
    expect(worker.frames()).toBe(settled + 1);
    worker.advanceTo(2620);
    expect(worker.frames()).toBe(settled + 1);

    worker.message({ type: "size", w: 900, h: 700, dpr: 1 });
    worker.advanceTo(2640);
    expect(worker.frames()).toBe(settled + 2);
  });

  it("with reduced motion draws the settled frame once, and again after a resize", () => {
    const worker = startWorker(true);
    worker.advanceTo(3000);
    expect(worker.frames()).toBe(1);
    worker.message({ type: "size", w: 900, h: 700, dpr: 1 });
    expect(worker.frames()).toBe(2);
  });
});
