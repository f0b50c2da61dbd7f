// The words around a reconnection: what the confirmation says is at stake, and what the notice
// says came back.
import { toAppError } from "../errors/appError";

type Translate = (key: string, values?: Record<string, unknown>) => string;

export interface ConnectionResources {
  hasActive?: boolean;
  paneIds?: string[];
  terminalTransportActive?: boolean;
  fileTransportActive?: boolean;
  // One entry per running forward of the host.
  activeTunnels?: unknown[];
}

export interface ReconnectFailure {
  kind?: string;
  name?: string;
  error?: unknown;
}

export interface ReconnectResult {
  terminalRequested?: number;
  terminalRestored?: number;
  sftpRequested?: number;
  sftpRestored?: number;
  tunnelsRequested?: number;
  tunnelsRestored?: number;
  transfersInterrupted?: number;
  failures?: ReconnectFailure[];
}

export const PARTIAL_NOTICE_MS = 7200;
export const RESTORED_NOTICE_MS = 4200;
const NAMED_FAILURES = 3;

const tunnelCount = (resources: ConnectionResources) => (Array.isArray(resources.activeTunnels) ? resources.activeTunnels.length : 0);

// A transport that is up counts for one terminal even when its panes are gone.
export function affectedCounts(resources: ConnectionResources) {
  const panes = resources.paneIds?.length ?? 0;
  return {
    terminalCount: resources.terminalTransportActive ? Math.max(panes, 1) : panes,
    sftpCount: resources.fileTransportActive ? 1 : 0,
    tunnelCount: tunnelCount(resources),
  };
}

export const hasLiveConnections = (resources: ConnectionResources) =>
  resources.hasActive === true || (resources.paneIds?.length ?? 0) > 0 || !!resources.terminalTransportActive || !!resources.fileTransportActive || tunnelCount(resources) > 0;

function failureText(failure: ReconnectFailure, t: Translate, describe: (error: unknown) => string): string {
  const kind = failure.kind === "terminal" ? "terminal" : failure.kind === "sftp" ? "sftp" : "tunnel";
  const label = t(`editor.outcome.failure.${kind}`, { name: failure.name || "—" });
  const missingRule = kind === "tunnel" && toAppError(failure.error ?? "").code === "tunnel.rule_missing";
  return `${label}: ${missingRule ? t("editor.outcome.ruleMissing") : describe(failure.error ?? "")}`;
}

export interface Outcome {
  partial: boolean;
  title: string;
  description: string;
  duration: number;
}

export function reconnectOutcome(result: ReconnectResult, t: Translate, describe: (error: unknown) => string): Outcome {
  const n = (value: number | undefined) => value ?? 0;
  const failures = result.failures ?? [];
  const partial =
    failures.length > 0 ||
    n(result.terminalRestored) !== n(result.terminalRequested) ||
    n(result.sftpRestored) !== n(result.sftpRequested) ||
    n(result.tunnelsRestored) !== n(result.tunnelsRequested);
  let description = t("editor.outcome.counts", {
    terminalsRestored: n(result.terminalRestored),
    terminalsTotal: n(result.terminalRequested),
    sftpRestored: n(result.sftpRestored),
    sftpTotal: n(result.sftpRequested),
    tunnelsRestored: n(result.tunnelsRestored),
    tunnelsTotal: n(result.tunnelsRequested),
  });
  if (n(result.transfersInterrupted) > 0) description += t("editor.outcome.transfersStopped", { count: n(result.transfersInterrupted) });
  if (failures.length > 0) {
    const parts = failures.slice(0, NAMED_FAILURES).map((f) => failureText(f, t, describe));
    if (failures.length > NAMED_FAILURES) parts.push(t("editor.outcome.moreFailures", { count: failures.length - NAMED_FAILURES }));
    description += ` ${parts.join("; ")}`;
  }
  return partial
    ? { partial, title: t("editor.outcome.partial"), description, duration: PARTIAL_NOTICE_MS }
    : { partial, title: t("editor.outcome.restored"), description, duration: RESTORED_NOTICE_MS };
}
