// Recording a terminal pane's output to a file: the path from the recording template with the
// format's extension, the recorder started on the pane's backend and remembered on the pane,
// and stopped on request; every outcome the user should know about is a notice.
import type { Core } from "../bridge";
import type { LocalProfile, Settings } from "../config/defaults";
import { profileShell } from "../config/localShell";
import { resolveRecordingPath, type RecordingContext } from "../config/recordingPath";
import { describeError, t } from "../i18n";
import { useHostStore } from "../stores/hostStore";
import { useLoginShellStore } from "../stores/loginShellStore";
import { getSettings } from "../stores/settingsStore";
import { toast } from "../stores/toastStore";
import { useWorkspaceStore, type Pane } from "../stores/workspaceStore";

type Format = Settings["recording"]["format"];
const RECORDER_KINDS: Record<string, "pty" | "ssh" | "serial"> = { local: "pty", ssh: "ssh", serial: "serial" };
const REPLACED_EXTENSIONS = [".cast", ".log", ".txt"];

// ".cast" for casts, ".log" for the text formats; a recording extension is replaced, another
// one kept, and a name without one (or whose only dot leads it) gets the new one.
export function withFormatExtension(path: string, format: Format): string {
  const extension = format === "cast" ? ".cast" : ".log";
  const cut = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1;
  const folder = path.slice(0, cut);
  const name = path.slice(cut);
  const dot = name.lastIndexOf(".");
  if (dot <= 0) return folder + name + extension;
  if (!REPLACED_EXTENSIONS.includes(name.slice(dot).toLowerCase())) return path;
  return folder + name.slice(0, dot) + extension;
}

// TERM, the shell that runs (the login shell for the built-in profile's placeholder) and the
// profile's folder when set, then its named variables in order; a later entry with the same
// name wins.
export function recordingEnvironment(profile: LocalProfile | undefined, loginShell: string | null = null): Array<[string, string]> {
  const env = new Map<string, string>([["TERM", "xterm-256color"]]);
  if (profile) env.set("SHELL", profileShell(profile, loginShell));
  if (profile?.cwd) env.set("PWD", profile.cwd);
  for (const { key, value } of profile?.env ?? []) if (key) env.set(key, value);
  return [...env];
}

export class RecordingError extends Error {}

export class PaneRecorder {
  // A start still waiting for the core: a second start of the pane joins it instead of
  // making a second recorder.
  private readonly starting = new Map<string, Promise<string>>();

  constructor(private readonly core: Pick<Core, "invoke">) {}

  // The recorder id: the pane's running one, else a new one.
  start(paneId: string, backendId: string | undefined, kind: string): Promise<string> {
    const pending = this.starting.get(paneId);
    if (pending) return pending;
    const started = this.startOnce(paneId, backendId, kind).finally(() => this.starting.delete(paneId));
    this.starting.set(paneId, started);
    return started;
  }

  private async startOnce(paneId: string, backendId: string | undefined, kind: string): Promise<string> {
    const pane = useWorkspaceStore.getState().panes[paneId];
    if (!pane) throw new RecordingError(`pane not found: ${paneId}`);
    if (pane.recorderId) return pane.recorderId;
    if (!backendId) throw new RecordingError(`backend not attached: ${paneId}`);
    const home = await this.core.invoke<string>("fs_home").catch(() => null);
    const { pathTemplate, format } = getSettings().recording;
    const resolved = resolveRecordingPath(pathTemplate, this.templateContext(pane), home || null);
    if (!resolved.ok) {
      toast.error(t("recording.pathFailed", { message: resolved.error }));
      throw new RecordingError(resolved.error);
    }
    const path = withFormatExtension(resolved.path, format);
    const profile = pane.kind === "local" ? this.localProfile(pane) : undefined;
    const recorderId = await this.core.invoke<string>("recorder_start", {
      backendId,
      kind: RECORDER_KINDS[kind] ?? "pty",
      format,
      path,
      cols: pane.cols ?? null,
      rows: pane.rows ?? null,
      env: pane.kind === "local" ? recordingEnvironment(profile, useLoginShellStore.getState().path) : [],
    });
    useWorkspaceStore.getState().setPaneRecorder(paneId, recorderId, path);
    toast.success(t("recording.started", { path }));
    return recorderId;
  }

  async stop(paneId: string): Promise<void> {
    const pane = useWorkspaceStore.getState().panes[paneId];
    if (!pane?.recorderId) return;
    const recorderId = pane.recorderId;
    useWorkspaceStore.getState().clearPaneRecorder(paneId);
    try {
      const reply = await this.core.invoke<{ bytesWritten?: number; path?: string }>("recorder_stop", { recorderId });
      await this.core.invoke("recorder_forget", { recorderId }).catch(() => {});
      toast.info(t("ws.recordingStopped", { bytes: reply?.bytesWritten ?? 0, path: reply?.path ?? pane.recorderPath ?? "" }));
    } catch (error) {
      toast.error(t("recording.stopFailed", { message: describeError(error) }));
    }
  }

  // Whether a recording runs afterwards.
  async toggle(paneId: string, backendId: string | undefined, kind: string): Promise<boolean> {
    if (useWorkspaceStore.getState().panes[paneId]?.recorderId) {
      await this.stop(paneId);
      return false;
    }
    if (!backendId) throw new RecordingError("backend not attached");
    await this.start(paneId, backendId, kind);
    return true;
  }

  private localProfile(pane: Pane): LocalProfile | undefined {
    const profiles = useHostStore.getState().localProfiles;
    return profiles.find((p) => p.id === pane.localProfileId) ?? profiles[0];
  }

  private templateContext(pane: Pane): RecordingContext {
    if (pane.kind === "local") return { kind: pane.kind, paneId: pane.id, local: true };
    if (pane.kind !== "ssh") return { kind: pane.kind, paneId: pane.id };
    const ws = useWorkspaceStore.getState();
    const host = useHostStore.getState().hosts.find((h) => h.id === pane.hostId) ?? (pane.hostId ? ws.quickConnectHosts[pane.hostId] : undefined);
    return { kind: pane.kind, paneId: pane.id, host: host?.host, user: host?.username, hostName: host ? host.name || host.host : pane.hostName };
  }
}
