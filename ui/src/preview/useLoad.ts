import { useEffect, useState } from "react";

export type Load<T> = { state: "loading" } | { state: "failed"; message: string } | { state: "done"; value: T };

// Runs `load` once per key; a result that arrives after the view moved on is dropped, and the
// signal tells the work (a worker, a read) that nobody waits for it any more.
export function useLoad<T>(key: string, load: (signal: AbortSignal) => Promise<T>, failure: (error: unknown) => string): Load<T> {
  const [result, setResult] = useState<Load<T>>({ state: "loading" });
  useEffect(() => {
    const stop = new AbortController();
    setResult({ state: "loading" });
    load(stop.signal).then(
      (value) => !stop.signal.aborted && setResult({ state: "done", value }),
      (error) => !stop.signal.aborted && setResult({ state: "failed", message: failure(error) }),
    );
    return () => stop.abort();
    // The key names everything the load depends on.
  }, [key]);
  return result;
}
