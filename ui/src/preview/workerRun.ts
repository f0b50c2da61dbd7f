// One request to a worker started for it, ended once it answers, fails or runs out of time,
// so that a stuck parse never outlives its preview.
export interface WorkerLike {
  onmessage: ((event: MessageEvent) => void) | null;
  onerror: ((event: ErrorEvent) => void) | null;
  postMessage(message: unknown): void;
  terminate(): void;
}

export interface WorkerLimits {
  // When set, the worker must post {kind: "ready"} within this many ms before it is sent the
  // request; the answer limit then counts from the request.
  readyMs?: number;
  answerMs: number;
}

export class WorkerTimeout extends Error {}

export function runWorker<T>(start: () => WorkerLike, request: unknown, limits: WorkerLimits, signal?: AbortSignal): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    let worker: WorkerLike;
    try {
      worker = start();
    } catch (error) {
      reject(error);
      return;
    }
    let timer: ReturnType<typeof setTimeout> | undefined;
    const finish = (settle: () => void) => {
      clearTimeout(timer);
      signal?.removeEventListener("abort", onAbort);
      worker.onmessage = null;
      worker.onerror = null;
      worker.terminate();
      settle();
    };
    const onAbort = () => finish(() => reject(new DOMException("aborted", "AbortError")));
    const arm = (ms: number, what: string) => {
      clearTimeout(timer);
      timer = setTimeout(() => finish(() => reject(new WorkerTimeout(what))), ms);
    };
    const send = () => {
      arm(limits.answerMs, "no answer in time");
      worker.postMessage(request);
    };
    if (signal?.aborted) return onAbort();
    signal?.addEventListener("abort", onAbort);
    worker.onerror = (event) => finish(() => reject(new Error(event.message || "worker failed")));
    worker.onmessage = (event) => {
      const data = event.data as { kind?: string } | null;
      if (limits.readyMs !== undefined && data?.kind === "ready") return send();
      finish(() => resolve(event.data as T));
    };
    if (limits.readyMs !== undefined) arm(limits.readyMs, "not ready in time");
    else send();
  });
}
