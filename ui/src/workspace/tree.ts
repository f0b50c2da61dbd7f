// Pure operations on a tab's live layout tree. Paths are strings of "a"/"b" steps from the root.
export type Direction = "row" | "column";
export type Side = "left" | "right" | "top" | "bottom";

export type PaneNode =
  | { type: "leaf"; paneId: string }
  | { type: "split"; direction: Direction; ratio: number; a: PaneNode; b: PaneNode };

export const MIN_RATIO = 0.08;
export const MAX_RATIO = 0.92;

export const clampRatio = (r: number) => Math.min(MAX_RATIO, Math.max(MIN_RATIO, Number.isFinite(r) ? r : 0.5));

export const leaf = (paneId: string): PaneNode => ({ type: "leaf", paneId });

export function panesOf(node: PaneNode | null): string[] {
  if (!node) return [];
  return node.type === "leaf" ? [node.paneId] : [...panesOf(node.a), ...panesOf(node.b)];
}

export const firstPane = (node: PaneNode | null): string | null => panesOf(node)[0] ?? null;

export function pathOf(node: PaneNode, paneId: string, prefix = ""): string | null {
  if (node.type === "leaf") return node.paneId === paneId ? prefix : null;
  return pathOf(node.a, paneId, prefix + "a") ?? pathOf(node.b, paneId, prefix + "b");
}

// None when the path leaves the tree or passes through a leaf.
export function nodeAt(node: PaneNode, path: string): PaneNode | null {
  let current: PaneNode = node;
  for (const step of path) {
    if (current.type !== "split" || (step !== "a" && step !== "b")) return null;
    current = current[step];
  }
  return current;
}

export function replaceLeaf(node: PaneNode, paneId: string, next: PaneNode): PaneNode {
  if (node.type === "leaf") return node.paneId === paneId ? next : node;
  const a = replaceLeaf(node.a, paneId, next);
  const b = replaceLeaf(node.b, paneId, next);
  return a === node.a && b === node.b ? node : { ...node, a, b };
}

// A split that loses one side becomes its other side; removing the only leaf gives null.
export function removeLeaf(node: PaneNode, paneId: string): PaneNode | null {
  if (node.type === "leaf") return node.paneId === paneId ? null : node;
  const a = removeLeaf(node.a, paneId);
  const b = removeLeaf(node.b, paneId);
  if (!a) return b;
  if (!b) return a;
  return a === node.a && b === node.b ? node : { ...node, a, b };
}

export function updateAt(node: PaneNode, path: string, fn: (n: PaneNode) => PaneNode): PaneNode {
  if (path === "") return fn(node);
  if (node.type !== "split") return node;
  const step = path[0] as "a" | "b";
  const child = updateAt(node[step], path.slice(1), fn);
  return child === node[step] ? node : { ...node, [step]: child };
}

// Sets the ratio of the split at the path; null when there is no split there or nothing changes.
export function setRatioAt(root: PaneNode, path: string, ratio: number): PaneNode | null {
  const target = nodeAt(root, path);
  const value = clampRatio(ratio);
  if (!target || target.type !== "split" || target.ratio === value) return null;
  return updateAt(root, path, (n) => ({ ...(n as Extract<PaneNode, { type: "split" }>), ratio: value }));
}

export function wrap(anchor: PaneNode, paneId: string, side: Side): PaneNode {
  const direction: Direction = side === "left" || side === "right" ? "row" : "column";
  const moved = leaf(paneId);
  const first = side === "left" || side === "top";
  return { type: "split", direction, ratio: 0.5, a: first ? moved : anchor, b: first ? anchor : moved };
}

// Puts pane P beside the node at the path, taking P out of wherever it was in this tree.
// Null when the anchor is missing or is P's own leaf, or when removing P leaves nothing to anchor on.
export function insertAt(root: PaneNode, path: string, paneId: string, side: Side): PaneNode | null {
  const anchor = nodeAt(root, path);
  if (!anchor || (anchor.type === "leaf" && anchor.paneId === paneId)) return null;
  const walk = (node: PaneNode, rest: string): PaneNode | null => {
    if (rest === "") {
      const kept = removeLeaf(node, paneId);
      return kept ? wrap(kept, paneId, side) : null;
    }
    if (node.type !== "split") return null;
    const step = rest[0] as "a" | "b";
    const other = step === "a" ? "b" : "a";
    const onPath = walk(node[step], rest.slice(1));
    if (!onPath) return null;
    const off = removeLeaf(node[other], paneId);
    if (!off) return onPath;
    return { ...node, [step]: onPath, [other]: off };
  };
  return walk(root, path);
}
