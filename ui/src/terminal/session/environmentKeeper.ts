import type { Terminal } from "@xterm/xterm";

import { debounce } from "../../lib/debounce";
import { useHostStore } from "../../stores/hostStore";
import { getSettings } from "../../stores/settingsStore";
import { useWorkspaceStore } from "../../stores/workspaceStore";
import { EnvironmentCapture, sameEnvironment } from "../environmentCapture";
import { historyKey } from "../history";
import { writeEnvironment } from "../historyDb";
import type { ChunkState } from "../features/context";

const SAVE_DELAY_MS = 1000;
const AFTER_COMMAND_MS = 100;

// The environment the pane's shell reports (OSC 633) while restoring is on: kept on the
// pane at once, written to the history database a second later.
export class EnvironmentKeeper {
  private readonly save = debounce(() => this.write(), SAVE_DELAY_MS);
  private readonly saveSoon = debounce(() => this.write(), AFTER_COMMAND_MS);
  private commandJustFinished = false;
  private readonly osc: { dispose(): void };
  private token: string | null = null;

  constructor(
    private readonly paneId: string,
    term: Terminal,
    chunk: ChunkState,
  ) {
    const capture = new EnvironmentCapture(
      getSettings,
      (environment) => this.captured(environment),
      () => this.token,
    );
    this.osc = term.parser.registerOscHandler(633, (data) => getSettings().restoreEnvironment && capture.record(data, chunk.live));
  }

  // The token the core gave the pane's shell (from the attach), null when it has none.
  setToken(token: string | null): void {
    this.token = token;
  }

  // The page is going away or hidden: what waits is written now.
  flush(): void {
    this.save.flush();
    this.saveSoon.flush();
  }

  // The shell reports its environment at the prompt after a command: that report is
  // written 100 ms after it instead of a second.
  commandFinished(): void {
    this.commandJustFinished = true;
  }

  dispose(): void {
    this.flush();
    this.osc.dispose();
  }

  private captured(environment: Record<string, string>): void {
    const soon = this.commandJustFinished;
    this.commandJustFinished = false;
    const current = useWorkspaceStore.getState().panes[this.paneId];
    if (!current || sameEnvironment(current.environment, environment)) return;
    useWorkspaceStore.getState().updatePane(this.paneId, { environment });
    if (!soon) return this.save();
    this.save.cancel();
    this.saveSoon();
  }

  private write(): void {
    const current = useWorkspaceStore.getState().panes[this.paneId];
    if (!current?.environment || !getSettings().restoreEnvironment) return;
    if (current.kind === "ssh" && !useHostStore.getState().hosts.some((h) => h.id === current.hostId)) return;
    writeEnvironment({ id: historyKey(current), environment: current.environment, updatedAt: Date.now() }).catch(() => {});
  }
}
