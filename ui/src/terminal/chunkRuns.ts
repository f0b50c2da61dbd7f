import { SLICE } from "./outputPacer";

export interface RunChunk {
  data: string;
  timestamp?: number;
  seq?: number;
}

// Gathers the chunks one delivery hands over into runs of consecutive chunks with the same
// timestamp, at most SLICE characters each, so a flood of small reads reaches the emulator
// as a few writes. Everything done before a chunk depends only on its timestamp, so it is
// the same for every chunk of a run. A run is handed on when the next chunk does not fit it,
// on flush(), and at the end of the current task's microtasks.
export class ChunkRuns {
  private run: RunChunk[] = [];
  private length = 0;
  private scheduled = false;

  constructor(private readonly handOn: (run: RunChunk[]) => void) {}

  add(chunk: RunChunk): void {
    const last = this.run.at(-1);
    if (last && (typeof chunk.timestamp !== "number" || chunk.timestamp !== last.timestamp || this.length + chunk.data.length > SLICE)) {
      this.flush();
    }
    this.run.push(chunk);
    this.length += chunk.data.length;
    if (this.scheduled) return;
    this.scheduled = true;
    queueMicrotask(() => {
      this.scheduled = false;
      this.flush();
    });
  }

  flush(): void {
    if (!this.run.length) return;
    const run = this.run;
    this.run = [];
    this.length = 0;
    this.handOn(run);
  }
}
