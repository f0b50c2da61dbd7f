// `terminal.onOutput`: the output of whichever pane is active, followed as the user moves
// between panes. Only the listening is ours; the chunks are the core's output events.
import type { Listen } from "../bridge";
import { useWorkspaceStore } from "../stores/workspaceStore";
import { backendOps } from "../terminal/backendOps";

export interface ActivePane {
  paneId: string;
  kind: string;
  backendId: string;
}

export function followActiveOutput(listen: Listen, activePane: () => ActivePane | null, callback: (data: string, pane: ActivePane) => void): () => void {
  let current: ActivePane | null = null;
  let unlisten: (() => void) | null = null;
  let ended = false;
  const follow = () => {
    const pane = activePane();
    if (pane?.backendId === current?.backendId && pane?.paneId === current?.paneId) return;
    unlisten?.();
    unlisten = null;
    current = pane;
    if (!pane) return;
    const event = backendOps(pane.kind, listen as never).outputEvent(pane.backendId);
    void listen(event, (payload) => {
      if (current !== pane) return;
      for (const chunk of Array.isArray(payload) ? payload : [payload]) {
        const data = (chunk as { data?: unknown })?.data;
        if (typeof data === "string") callback(data, pane);
      }
    }).then((off) => {
      if (ended || current !== pane) off();
      else unlisten = off;
    });
  };
  follow();
  const unsubscribe = useWorkspaceStore.subscribe(follow);
  return () => {
    ended = true;
    unsubscribe();
    unlisten?.();
  };
}
