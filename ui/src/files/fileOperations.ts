// Operations on selected entries through file_operation, one batch at a time per view, and
// the single operations with their "fs-progress://" events; each with a running notice that
// can cancel it and a closing notice.
import type { Invoke, Listen } from "../bridge";
import { newId } from "../config/ids";
import type { ToastInput, ToastProgress } from "../stores/toastStore";

export type OperationAction = "copy" | "move" | "delete" | "chmod" | "rename";
export type Outcome = "completed" | "failed" | "skipped" | "cancelled";

export interface PathResult {
  path: string;
  target: string | null;
  outcome: Outcome;
  message: string | null;
}

export interface OperationRequest {
  sessionId: string | null;
  action: OperationAction;
  paths: string[];
  destination?: string;
  mode?: number;
  recursive?: boolean;
  names?: Record<string, string>;
}

export interface NoticeBoard {
  show(input: ToastInput): number;
  update(id: number, patch: Partial<ToastInput>): void;
  dismiss(id: number): void;
}

export interface OperationDeps {
  invoke: Invoke;
  listen: Listen;
  describe(error: unknown): string;
  t(key: string, values?: Record<string, unknown>): string;
  notices: NoticeBoard;
  wait?(ms: number): Promise<void>;
}

const OUTCOMES: readonly Outcome[] = ["completed", "failed", "skipped", "cancelled"];

export function parseResults(reply: unknown): PathResult[] {
  if (!Array.isArray(reply)) return [];
  return reply
    .filter((r) => r && typeof r === "object" && typeof r.path === "string")
    .map((r) => ({
      path: r.path,
      target: typeof r.target === "string" ? r.target : null,
      outcome: OUTCOMES.includes(r.outcome) ? r.outcome : "failed",
      message: typeof r.message === "string" ? r.message : null,
    }));
}

export interface ClosingNotice {
  kind: "success" | "error" | "info";
  title: string;
  description?: string;
}

// Failures first, then a cancel, then skips; otherwise the action's own words.
export function closingNotice(results: readonly PathResult[], doneTitle: string | null, t: OperationDeps["t"]): ClosingNotice {
  const failed = results.filter((r) => r.outcome === "failed");
  if (failed.length) return { kind: "error", title: t("files.op.failed", { count: failed.length }), description: failed[0].message ?? undefined };
  if (results.some((r) => r.outcome === "cancelled")) return { kind: "info", title: t("files.op.cancelled") };
  if (results.some((r) => r.outcome === "skipped")) return { kind: "info", title: t("files.op.withSkips", { count: results.length, failed: failed.length }) };
  return { kind: "success", title: doneTitle ?? t("files.op.done", { count: results.length }) };
}

export class BatchOperations {
  private running: Promise<unknown> = Promise.resolve();
  private current: { opId: string; sessionId: string | null } | null = null;

  constructor(private readonly deps: OperationDeps) {}

  // A remote batch stops when the file session it runs on goes away.
  sessionChanged(sessionId: string): void {
    const current = this.current;
    if (current?.sessionId && current.sessionId !== sessionId) void this.deps.invoke("file_operation_cancel", { opId: current.opId }).catch(() => {});
  }

  // Batches wait for each other. A failed call counts every path as failed with its message.
  run(request: OperationRequest, title: string, doneTitle: (results: PathResult[]) => string | null): Promise<PathResult[]> {
    const next = this.running.then(() => this.runOne(request, title, doneTitle));
    this.running = next.catch(() => undefined);
    return next;
  }

  private async runOne(request: OperationRequest, title: string, doneTitle: (results: PathResult[]) => string | null): Promise<PathResult[]> {
    const { deps } = this;
    const opId = newId();
    this.current = { opId, sessionId: request.sessionId };
    const progress: ToastProgress = { total: request.paths.length, completed: 0 };
    const notice = deps.notices.show({
      kind: "info",
      title,
      duration: null,
      progress,
      onCancel: () => void deps.invoke("file_operation_cancel", { opId }).catch(() => {}),
    });
    const unlisten = await deps
      .listen(`file-operation://${opId}`, (payload) => {
        const p = payload as { path?: string } | null;
        progress.completed = Math.min(progress.total, progress.completed + 1);
        deps.notices.update(notice, { progress: { ...progress, currentPath: p?.path } });
      })
      .catch(() => () => {});
    let results: PathResult[];
    try {
      results = parseResults(await deps.invoke("file_operation", { request: { opId, ...request, recursive: request.recursive ?? false } }));
    } catch (error) {
      const message = deps.describe(error);
      results = request.paths.map((path) => ({ path, target: null, outcome: "failed", message }));
    } finally {
      unlisten();
      this.current = null;
    }
    const closing = closingNotice(results, doneTitle(results), deps.t);
    deps.notices.update(notice, { ...closing, description: closing.description, progress: undefined, onCancel: undefined, duration: 3600 });
    return results;
  }
}

let counter = 0;

// A single operation that reports on "fs-progress://<opId>"; the done notice follows 400 ms
// after the reply when no final event came.
export async function runWithProgress(deps: OperationDeps, title: string, start: (opId: string) => Promise<unknown>): Promise<boolean> {
  const opId = `fsop-${++counter}`;
  const wait = deps.wait ?? ((ms: number) => new Promise((r) => setTimeout(r, ms)));
  const notice = deps.notices.show({ kind: "info", title, duration: null, progress: { total: 0, completed: 0 }, onCancel: () => void deps.invoke("fsop_cancel", { opId }).catch(() => {}) });
  let final: { cancelled?: boolean; error?: string } | null = null;
  const unlisten = await deps
    .listen(`fs-progress://${opId}`, (payload) => {
      const p = (payload ?? {}) as { completed?: number; total?: number; stage?: string; currentPath?: string; done?: boolean; cancelled?: boolean; error?: string };
      if (p.done || p.cancelled || p.error) final = p;
      deps.notices.update(notice, { progress: { total: p.total ?? 0, completed: p.completed ?? 0, stage: p.stage, currentPath: p.currentPath } });
    })
    .catch(() => () => {});
  const end = (patch: Partial<ToastInput>) => deps.notices.update(notice, { progress: undefined, onCancel: undefined, duration: 3600, ...patch });
  try {
    await start(opId);
    if (!final) await wait(400);
    const ended = final as { cancelled?: boolean; error?: string } | null;
    if (ended?.cancelled) end({ kind: "info", title: deps.t("files.op.cancelled") });
    else if (ended?.error) end({ kind: "error", title: `${title} ${ended.error}` });
    else end({ kind: "success", title: deps.t("files.op.finished", { title }) });
    return !ended?.cancelled && !ended?.error;
  } catch (error) {
    end({ kind: "error", title: `${title} ${deps.describe(error)}` });
    return false;
  } finally {
    unlisten();
  }
}
