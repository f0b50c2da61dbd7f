// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { runWorker, WorkerTimeout, type WorkerLike } from "./workerRun";

class FakeWorker implements WorkerLike {
  onmessage: ((event: MessageEvent) => void) | null = null;
  onerror: ((event: ErrorEvent) => void) | null = null;
  posted: unknown[] = [];
  terminated = false;
  postMessage(message: unknown) {
    this.posted.push(message);
  }
  terminate() {
    this.terminated = true;
  }
  say(data: unknown) {
    this.onmessage?.({ data } as MessageEvent);
  }
}

describe("worker runs", () => {
  let worker: FakeWorker;
  beforeEach(() => {
    vi.useFakeTimers();
    worker = new FakeWorker();
  });
  afterEach(() => vi.useRealTimers());

  it("sends the request after ready and ends the worker with its answer", async () => {
    const answer = runWorker<{ html: string }>(() => worker, { text: "x" }, { readyMs: 10_000, answerMs: 1500 });
    expect(worker.posted).toEqual([]);
    worker.say({ kind: "ready" });
    expect(worker.posted).toEqual([{ text: "x" }]);
    worker.say({ kind: "result", html: "<b>x</b>" });
    await expect(answer).resolves.toEqual({ kind: "result", html: "<b>x</b>" });
    expect(worker.terminated).toBe(true);
  });

  it.each([
    ["never ready", () => vi.advanceTimersByTime(10_001)],
    [
      "ready but slow",
      () => {
        vi.advanceTimersByTime(9_000);
        worker.say({ kind: "ready" });
        vi.advanceTimersByTime(1_501);
      },
    ],
  ])("a worker %s is ended", async (_, steps) => {
    const answer = runWorker(() => worker, {}, { readyMs: 10_000, answerMs: 1500 });
    steps();
    await expect(answer).rejects.toBeInstanceOf(WorkerTimeout);
    expect(worker.terminated).toBe(true);
  });

  it("an abandoned run ends the worker", async () => {
    const stop = new AbortController();
    const answer = runWorker(() => worker, {}, { answerMs: 60_000 }, stop.signal);
    stop.abort();
    await expect(answer).rejects.toThrow("aborted");
    expect(worker.terminated).toBe(true);
  });
});
