// Sync rules as the rules dialog edits and lists them: a new rule's defaults, the checks the
// core makes of a saved rule (so that the form names the field instead of the core refusing
// the whole rule), when saving needs the user's authorisation, and what each row offers.
import type { PathResult } from "../files/fileOperations";
import { parseResults } from "../files/fileOperations";
import { DEFAULT_EXCLUDES } from "./compareModel";

export type RuleMode = "both" | "upload" | "download";
export type ConflictPolicy = "manual" | "local" | "remote";

export interface SyncRule {
  id: string;
  name: string;
  hostId: string;
  hostName: string;
  localPath: string;
  remotePath: string;
  mode: RuleMode;
  excludes: string[];
  intervalSeconds: number;
  enabled: boolean;
  propagateDeletes: boolean;
  conflictPolicy: ConflictPolicy;
}

export type RuleStatus = "waiting" | "watching" | "scanning" | "syncing" | "conflict" | "error" | "paused" | "pausing" | "resuming";

export interface RuleSnapshot {
  rule: SyncRule;
  status: string;
  lastRun: number | null;
  results: PathResult[];
  error: string | null;
  remoteWatch: "active" | "polling" | null;
}

export const RULE_MODES: readonly RuleMode[] = ["both", "upload", "download"];
export const CONFLICT_POLICIES: readonly ConflictPolicy[] = ["manual", "local", "remote"];
export const MIN_INTERVAL_SECONDS = 2;
export const MAX_INTERVAL_SECONDS = 3600;
const MAX_EXCLUSION_LINES = 200;
const MAX_EXCLUSION_LINE_BYTES = 512;

export interface RuleOrigin {
  id: string;
  host: { id: string; name: string } | null;
  localFolder: string | null;
  remoteFolder: string | null;
}

// Named after the host and the remote folder only when both panes had a folder to offer.
export function newRule({ id, host, localFolder, remoteFolder }: RuleOrigin): SyncRule {
  return {
    id,
    name: host && localFolder && remoteFolder ? `${host.name}: ${remoteFolder}` : "",
    hostId: host?.id ?? "",
    hostName: host?.name ?? "",
    localPath: localFolder ?? "",
    remotePath: remoteFolder ?? "",
    mode: "both",
    excludes: [...DEFAULT_EXCLUDES],
    intervalSeconds: 5,
    enabled: true,
    propagateDeletes: false,
    conflictPolicy: "manual",
  };
}

export type RuleField = "name" | "hostId" | "localPath" | "remotePath" | "intervalSeconds" | "excludes";
export type RuleProblem = "required" | "localPath" | "remotePath" | "interval" | "excludes";

const utf8Bytes = (text: string) => new TextEncoder().encode(text).length;
const segments = (path: string) => path.split("/");

// Absolute with a real component below "/", and no ".." (the core reads "." and "//" past).
function localRootValid(path: string): boolean {
  if (!path.startsWith("/")) return false;
  const parts = segments(path);
  return !parts.includes("..") && parts.some((s) => s !== "" && s !== ".");
}

// The server gets the text as it is, so "." and ".." are refused rather than interpreted.
function remoteRootValid(path: string): boolean {
  if (!path.startsWith("/") || /^\/+$/.test(path)) return false;
  return !segments(path).some((s) => s === "." || s === "..");
}

// The first problem of each field, in form order; an empty map when the core would take it.
export function ruleProblems(rule: SyncRule): Partial<Record<RuleField, RuleProblem>> {
  const out: Partial<Record<RuleField, RuleProblem>> = {};
  if (rule.name.trim() === "") out.name = "required";
  if (rule.hostId === "") out.hostId = "required";
  if (rule.localPath === "") out.localPath = "required";
  else if (!localRootValid(rule.localPath)) out.localPath = "localPath";
  if (rule.remotePath === "") out.remotePath = "required";
  else if (!remoteRootValid(rule.remotePath)) out.remotePath = "remotePath";
  if (!Number.isInteger(rule.intervalSeconds) || rule.intervalSeconds < MIN_INTERVAL_SECONDS || rule.intervalSeconds > MAX_INTERVAL_SECONDS) out.intervalSeconds = "interval";
  if (rule.excludes.length > MAX_EXCLUSION_LINES || rule.excludes.some((line) => utf8Bytes(line) > MAX_EXCLUSION_LINE_BYTES)) out.excludes = "excludes";
  return out;
}

// Deleting on its own or overwriting one side's edits needs the user's explicit yes.
export const needsAuthorization = (rule: SyncRule) => rule.propagateDeletes || rule.conflictPolicy !== "manual";

export const ROOT_ARROWS: Record<RuleMode, string> = { both: "↔", upload: "→", download: "←" };

const BUSY: ReadonlySet<string> = new Set(["resuming", "scanning", "syncing"]);

export interface RowActions {
  scan: boolean;
  edit: boolean;
  remove: boolean;
}

export function rowActions(snapshot: RuleSnapshot): RowActions {
  const stopped = !snapshot.rule.enabled && snapshot.status !== "pausing";
  return { scan: snapshot.rule.enabled && !BUSY.has(snapshot.status), edit: stopped, remove: stopped };
}

export const showsProgress = (status: string) => status === "scanning" || status === "syncing";

// The remote watch state is shown for enabled rules only; a rule without one shows nothing.
export function watchLabelKey(snapshot: RuleSnapshot): string | null {
  if (!snapshot.rule.enabled || !snapshot.remoteWatch) return null;
  return snapshot.remoteWatch === "active" ? "sync.rules.watchActive" : "sync.rules.watchPolling";
}

const KNOWN_STATUSES: readonly RuleStatus[] = ["waiting", "watching", "scanning", "syncing", "conflict", "error", "paused", "pausing", "resuming"];

// A status word the interface does not know yet is shown as the core sent it.
export const statusKey = (status: string) => ((KNOWN_STATUSES as readonly string[]).includes(status) ? `sync.status.${status}` : null);

export const ruleOperationId = (ruleId: string) => `sync-rule:${ruleId}`;

function parseRule(value: Record<string, unknown>): SyncRule | null {
  const text = (key: string) => (typeof value[key] === "string" ? (value[key] as string) : "");
  if (!text("id")) return null;
  return {
    id: text("id"),
    name: text("name"),
    hostId: text("hostId"),
    hostName: text("hostName"),
    localPath: text("localPath"),
    remotePath: text("remotePath"),
    mode: (RULE_MODES as readonly unknown[]).includes(value.mode) ? (value.mode as RuleMode) : "both",
    excludes: Array.isArray(value.excludes) ? value.excludes.filter((e): e is string => typeof e === "string") : [],
    intervalSeconds: typeof value.intervalSeconds === "number" ? value.intervalSeconds : 0,
    enabled: value.enabled === true,
    propagateDeletes: value.propagateDeletes === true,
    conflictPolicy: (CONFLICT_POLICIES as readonly unknown[]).includes(value.conflictPolicy) ? (value.conflictPolicy as ConflictPolicy) : "manual",
  };
}

export function parseSnapshots(reply: unknown): RuleSnapshot[] {
  if (!Array.isArray(reply)) return [];
  const out: RuleSnapshot[] = [];
  for (const row of reply) {
    if (!row || typeof row !== "object" || !row.rule || typeof row.rule !== "object") continue;
    const rule = parseRule(row.rule);
    if (!rule) continue;
    out.push({
      rule,
      status: typeof row.status === "string" ? row.status : "",
      lastRun: typeof row.lastRun === "number" ? row.lastRun : null,
      results: parseResults(row.results),
      error: typeof row.error === "string" ? row.error : null,
      remoteWatch: row.remoteWatch === "active" || row.remoteWatch === "polling" ? row.remoteWatch : null,
    });
  }
  return out;
}
