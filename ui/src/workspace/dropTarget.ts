import type { Side } from "./tree";

export interface DropCandidate {
  path: string;
  kind: "split" | "pane";
  // Set on pane candidates; the dragged pane's own leaf is never a target.
  paneId?: string;
  rect: { left: number; top: number; width: number; height: number };
}

export interface DropChoice {
  path: string;
  side: Side;
}

const SIDES: Side[] = ["left", "right", "top", "bottom"];

// Outermost first: a split's edge band takes the drop, otherwise the pane under the pointer
// takes it on the side the pointer is relatively nearest to.
export function chooseDropTarget(candidates: DropCandidate[], x: number, y: number, draggedPaneId: string): DropChoice | null {
  const hits = candidates
    .filter(({ rect: r }) => r.width > 0 && r.height > 0 && x >= r.left && x <= r.left + r.width && y >= r.top && y <= r.top + r.height)
    .sort((a, b) => a.path.length - b.path.length);
  for (const c of hits) {
    if (c.kind === "pane" && c.paneId === draggedPaneId) continue;
    const r = c.rect;
    const dist = [x - r.left, r.left + r.width - x, y - r.top, r.top + r.height - y];
    if (c.kind === "split") {
      let best = 0;
      for (let i = 1; i < 4; i++) if (dist[i] < dist[best]) best = i;
      if (dist[best] <= Math.min(24, 0.15 * r.width, 0.15 * r.height)) return { path: c.path, side: SIDES[best] };
      continue;
    }
    const rel = [dist[0] / r.width, dist[1] / r.width, dist[2] / r.height, dist[3] / r.height];
    let best = 0;
    for (let i = 1; i < 4; i++) if (rel[i] < rel[best]) best = i;
    return { path: c.path, side: SIDES[best] };
  }
  return null;
}

export type CloseRisk = "none" | "running" | "unknown";

export interface PaneRiskInput {
  status?: string;
  // Undefined when the terminal has seen no shell-integration marks.
  commandRunning?: boolean;
}

export function paneRisk(pane: PaneRiskInput | undefined): CloseRisk {
  if (!pane || (pane.status !== "online" && pane.status !== "connecting")) return "none";
  if (pane.commandRunning === undefined) return "unknown";
  return pane.commandRunning ? "running" : "none";
}

export function combinedRisk(risks: CloseRisk[]): CloseRisk {
  if (risks.includes("running")) return "running";
  return risks.includes("unknown") ? "unknown" : "none";
}
