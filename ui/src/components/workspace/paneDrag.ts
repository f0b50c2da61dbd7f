// Dragging panes and pages: the payload types, and the pane being dragged (drag-over events
// may not read the payload, only its types).
import type { DragEvent } from "react";

import { useWorkspaceStore, type MoveTarget } from "../../stores/workspaceStore";

export const PANE_TYPE = "application/x-ombrel-pane";
export const TAB_TYPE = "application/x-ombrel-tab";

let draggedPane: { paneId: string; fromTabId: string } | null = null;

export function startPaneDrag(e: DragEvent, paneId: string, fromTabId: string): void {
  draggedPane = { paneId, fromTabId };
  e.dataTransfer.setData(PANE_TYPE, JSON.stringify(draggedPane));
  e.dataTransfer.effectAllowed = "move";
}

export function endPaneDrag(): void {
  draggedPane = null;
}

export const draggedPaneId = (): string => draggedPane?.paneId ?? "";

// A drop as React or the document hands it over.
type Dropped = { dataTransfer: DataTransfer | null };

function readPanePayload(e: Dropped): { paneId: string; fromTabId: string } | null {
  try {
    const data = JSON.parse(e.dataTransfer?.getData(PANE_TYPE) || "null");
    if (typeof data?.paneId === "string" && typeof data?.fromTabId === "string") return data;
  } catch {
    // not a pane payload
  }
  return null;
}

// Moves the dropped pane to the target; false when the drop carries no pane.
export function movePaneFromDrop(e: Dropped, target: MoveTarget): boolean {
  const payload = readPanePayload(e) ?? draggedPane;
  if (!payload) return false;
  useWorkspaceStore.getState().movePane(payload.paneId, payload.fromTabId, target);
  draggedPane = null;
  return true;
}
