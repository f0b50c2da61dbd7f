// Named points of the start-up on the page's performance timeline ("ombrel:<stage>"), which
// the start-up benchmark reads; marking costs one timeline entry each.
export function markStartup(stage: string): void {
  if (typeof performance !== "undefined" && typeof performance.mark === "function") performance.mark(`ombrel:${stage}`);
}
