import type { SerializeAddon } from "@xterm/addon-serialize";
import type { Terminal } from "@xterm/xterm";

import { debounce } from "../../lib/debounce";
import { useWorkspaceStore, type Pane } from "../../stores/workspaceStore";
import { keepsHistory, takeSnapshot } from "../history";

const SNAPSHOT_DELAY_MS = 1000;
const AFTER_COMMAND_MS = 100;

// A pane's terminal history: a snapshot a second after the output pauses, when the page is
// hidden and when the view goes away.
export class HistoryKeeper {
  private backendId: string | null = null;
  private readonly later = debounce(() => this.snapshot(), SNAPSHOT_DELAY_MS);
  private readonly soon = debounce(() => this.snapshot(), AFTER_COMMAND_MS);

  constructor(
    private readonly pane: Pane,
    private readonly term: Terminal,
    private readonly serializer: SerializeAddon,
  ) {}

  connected(backendId: string): void {
    this.backendId = backendId;
  }

  // Output arrived.
  output(): void {
    if (keepsHistory(this.current())) this.later();
  }

  // A command finished: its whole output is on screen, so the record follows sooner.
  commandFinished(): void {
    if (!keepsHistory(this.current())) return;
    this.later.cancel();
    this.soon();
  }

  snapshot(): void {
    this.later.cancel();
    this.soon.cancel();
    if (this.backendId) takeSnapshot(this.current(), this.term, this.serializer, this.backendId);
  }

  dispose(): void {
    this.snapshot();
  }

  private current(): Pane {
    return useWorkspaceStore.getState().panes[this.pane.id] ?? this.pane;
  }
}
