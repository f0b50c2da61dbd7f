// Highlighting in a module worker started for one text: ready within 10 s, the answer within
// 1.5 s after that, else the plain view stays.
import { runWorker } from "./workerRun";

export const HIGHLIGHT_MAX_CHARS = 131_072;

export async function highlight(text: string, language: string, signal: AbortSignal): Promise<string | null> {
  if (text.length > HIGHLIGHT_MAX_CHARS) return null;
  const start = () => new Worker(new URL("./highlight.worker.ts", import.meta.url), { type: "module" });
  try {
    const answer = await runWorker<{ html: string | null }>(start, { text, language }, { readyMs: 10_000, answerMs: 1_500 }, signal);
    return answer.html;
  } catch {
    return null;
  }
}
