import type { Terminal } from "@xterm/xterm";

import type { Core } from "../../bridge";
import { describeError, t } from "../../i18n";
import { markStartup } from "../../lib/startupMarks";
import { useWorkspaceStore, type Pane } from "../../stores/workspaceStore";
import type { PaneBackends } from "../../workspace/paneBackends";
import { backendOps, type BackendOps } from "../backendOps";
import { ChunkRuns } from "../chunkRuns";
import { restoreHistory } from "../history";
import { OutputAcker } from "../outputAck";
import { OutputAttachment } from "../outputAttachment";
import { OutputPacer } from "../outputPacer";
import { OrderedWriter } from "./orderedWriter";

const DIM = (text: string) => `\r\n\x1b[2m${text}\x1b[0m\r\n`;
const RED = (text: string) => `\r\n\x1b[31m${text}\x1b[0m\r\n`;

function exitText(kind: string, code: number | null): string {
  const key = kind === "ssh" ? "terminal.exitedSsh" : kind === "serial" ? "terminal.exitedSerial" : "terminal.exitedLocal";
  return t(key, { code: code ?? "?" });
}

export interface BackendLinkEvents {
  // The backend exists; earlier output was refilled above where its own will go.
  connected(backendId: string): void;
  // Before the emulator parses a chunk of the backend's output.
  beforeChunk(data: string, timestamp: number | undefined): void;
  // A run of output went to the emulator.
  output(): void;
  // The emulator parsed everything up to the backend's end.
  ended(code: number | null): void;
  refit(): void;
  // The token of the backend shell's environment records (null: it has none).
  environmentToken(token: string | null): void;
}

// The way between one pane's emulator and its backend: creating or finding the backend,
// refilling history, attaching to its output with acknowledgements, pacing what is written,
// and the input typed before the attach finished.
export class BackendLink {
  readonly ops: BackendOps;
  private backendId: string | null = null;
  private attachment: OutputAttachment | null = null;
  private acker: OutputAcker | null = null;
  private readonly pacer: OutputPacer;
  private readonly pendingInput: string[] = [];
  private writer: OrderedWriter | null = null;
  private inputOpen = false;
  private disposed = false;

  constructor(
    private readonly core: Core,
    private readonly backends: PaneBackends,
    private readonly pane: Pane,
    private readonly term: Terminal,
    private readonly events: BackendLinkEvents,
  ) {
    this.ops = backendOps(pane.kind, core.invoke);
    this.pacer = new OutputPacer({ write: (data, parsed) => term.write(data, parsed) });
  }

  // Typed input goes straight to the backend only once the input held during the attach went
  // out: keys typed while the attach is still in progress queue behind the held ones.
  get acceptsInput(): boolean {
    return this.inputOpen;
  }

  // Bytes to the backend, in order, or nothing before it exists.
  send(data: string): void {
    this.writer?.send(data);
  }

  resize(cols: number, rows: number): Promise<unknown> {
    return this.backendId ? this.ops.resize(this.backendId, cols, rows) : Promise.resolve();
  }

  // Typed input waits until the output is attached, then `deliver` gets it in order.
  hold(data: string): void {
    this.pendingInput.push(data);
  }

  async start(deliver: (data: string) => void): Promise<void> {
    const { pane, term } = this;
    let id: string;
    try {
      id = await this.backends.ensure(pane.id, term.cols, term.rows);
    } catch (error) {
      if (!this.disposed) term.write(RED(t("terminal.connectFailed", { message: describeError(error) })));
      if (pane.kind !== "ssh") useWorkspaceStore.getState().setPaneStatus(pane.id, "offline");
      return;
    }
    if (this.disposed) return;
    markStartup("backend-created");
    this.backendId = id;
    this.writer = new OrderedWriter((data) => this.ops.write(id, data));
    await restoreHistory(term, pane, id, () => this.events.refit()).catch((error) => console.error("terminal history:", error));
    if (this.disposed) return;
    this.events.connected(id);
    this.attachment = this.attach(id);
    try {
      await this.attachment.start();
    } catch (error) {
      console.error("terminal attach:", error);
    }
    markStartup("attached");
    for (const data of this.pendingInput.splice(0)) deliver(data);
    this.inputOpen = true;
  }

  dispose(): void {
    this.disposed = true;
    this.pacer.dispose();
    this.acker?.dispose();
    this.attachment?.dispose();
  }

  private attach(id: string): OutputAttachment {
    const { pacer, events } = this;
    const consumerId = crypto.randomUUID();
    const acker = (this.acker = new OutputAcker((seq) => this.core.invoke("terminal_output_ack", { backendId: id, consumerId, seq })));
    const runs = new ChunkRuns((run) => {
      const data = run.length === 1 ? run[0].data : run.map((c) => c.data).join("");
      const { seq } = run[run.length - 1];
      pacer.push(
        data,
        () => {
          for (const c of run) events.beforeChunk(c.data, c.timestamp);
        },
        // Each run is acknowledged once the emulator has parsed its last slice, so the
        // core is never ahead of what was really drawn.
        () => seq !== undefined && acker.parsed(seq),
      );
      events.output();
    });
    return new OutputAttachment({
      ops: this.ops,
      backendId: id,
      consumerId,
      listen: this.core.listen,
      subscribe: () => this.core.invoke("terminal_output_subscribe", { backendId: id, consumerId }),
      ack: async () => {},
      environmentToken: (token) => events.environmentToken(token),
      detach: () => this.core.invoke("terminal_output_detach", { backendId: id, consumerId }),
      write: (data, timestamp, seq) => runs.add({ data, timestamp, seq }),
      truncated: (firstSeq) => {
        runs.flush();
        pacer.push(DIM(t("terminal.truncated", { firstSeq })));
      },
      exited: (code) => {
        runs.flush();
        pacer.push("", undefined, () => events.ended(code));
        if (this.pane.kind !== "ssh") useWorkspaceStore.getState().setPaneStatus(this.pane.id, "exited", code ?? undefined);
        pacer.push(DIM(exitText(this.pane.kind, code)));
      },
    });
  }
}
