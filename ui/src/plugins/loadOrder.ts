// The start-up load order: dependencies first, depth first in list order. A plugin that
// cannot be ordered keeps the reason, which the plugins page shows.
import type { PluginManifest } from "./manifest";

export interface LoadPlan {
  order: string[];
  skipped: Map<string, string>;
}

export function planLoad(candidates: readonly PluginManifest[]): LoadPlan {
  const byId = new Map(candidates.map((m) => [m.id, m]));
  const order: string[] = [];
  const skipped = new Map<string, string>();
  const stack: string[] = [];

  const visit = (id: string): boolean => {
    if (order.includes(id)) return true;
    if (skipped.has(id)) return false;
    const manifest = byId.get(id)!;
    stack.push(id);
    const reason = firstProblem(manifest);
    stack.pop();
    if (reason) {
      skipped.set(id, reason);
      return false;
    }
    order.push(id);
    return true;
  };

  const firstProblem = (manifest: PluginManifest): string | null => {
    for (const dep of manifest.dependencies ?? []) {
      if (!byId.has(dep)) return `缺少前置依赖 ${dep}（未安装 / 未启用 / 未信任）`;
      if (stack.includes(dep)) return `依赖存在循环：${[...stack.slice(stack.indexOf(dep)), dep].join(" → ")}`;
      if (!visit(dep)) return `前置依赖 ${dep} 不可用`;
    }
    // An optional dependency is only a preference of order: it is not pulled ahead when it
    // needs, directly or not, a plugin that is being ordered right now.
    for (const dep of manifest.optionalDependencies ?? []) {
      if (byId.has(dep) && !stack.includes(dep) && !requiresAnyOf(dep, stack)) visit(dep);
    }
    return null;
  };

  const requiresAnyOf = (id: string, targets: readonly string[]): boolean => {
    const seen = new Set<string>();
    const walk = (at: string): boolean => {
      if (seen.has(at)) return false;
      seen.add(at);
      return (byId.get(at)?.dependencies ?? []).some((dep) => targets.includes(dep) || walk(dep));
    };
    return walk(id);
  };

  for (const m of candidates) visit(m.id);
  return { order, skipped };
}
