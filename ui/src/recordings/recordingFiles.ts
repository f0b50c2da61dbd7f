// The recordings view's work with the core: the folder from the template, the listing, loading
// a recording, and the file actions with their notices. The view holds the state.
import type { Core } from "../bridge";
import { dangerConfirm } from "../components/PasswordPrompt";
import { prompt } from "../components/workspace/prompt";
import { recordingFolder } from "../config/recordingPath";
import { describeError, t } from "../i18n";
import { toast } from "../stores/toastStore";
import { parseCast, type Cast } from "./castFile";
import { checkedRecordingName, isMissingFolder, parentOf, recordingKind, recordingsOf, type Recording, type WalkEntry } from "./recordingList";

export type Loaded = { path: string; cast: Cast } | { path: string; text: string };

type Invoke = Core["invoke"];

// The folder, made when missing (a failure there shows up in the listing); null without home.
export async function prepareFolder(invoke: Invoke, template: string): Promise<string | null> {
  const home = await invoke<string>("fs_home").catch(() => null);
  if (!home) return null;
  const folder = recordingFolder(template, home);
  if (!folder.ok) return null;
  await invoke("fs_ensure_dir", { path: folder.path }).catch(() => {});
  return folder.path;
}

export async function listFolder(invoke: Invoke, folder: string): Promise<{ recordings: Recording[]; error: string | null }> {
  try {
    const rows = await invoke<WalkEntry[]>("fs_walk", { root: folder, maxDepth: null });
    return { recordings: recordingsOf(Array.isArray(rows) ? rows : []), error: null };
  } catch (error) {
    const message = describeError(error);
    return { recordings: [], error: isMissingFolder(message) ? null : message };
  }
}

export async function loadRecording(invoke: Invoke, path: string): Promise<Loaded> {
  const text = await invoke<string>("cast_load", { path });
  return recordingKind(path) === "cast" ? { path, cast: parseCast(String(text ?? ""), path) } : { path, text: String(text ?? "") };
}

export async function exportRecording(invoke: Invoke, recording: Recording): Promise<void> {
  const dest = await invoke<string | null>("pick_local_save_path", { defaultName: recording.name, extensions: [recording.kind === "cast" ? "cast" : "log"] }).catch(() => null);
  if (!dest) return;
  try {
    await invoke("fs_copy_file", { src: recording.path, dest });
    toast.success(t("recordings.exported", { name: recording.name, dest }));
  } catch (error) {
    toast.error(t("recordings.exportFailed", { message: describeError(error) }));
  }
}

// The new path, or null when nothing was renamed.
export async function renameRecording(invoke: Invoke, recording: Recording, answer?: string | null): Promise<string | null> {
  const typed = answer !== undefined ? answer : await prompt({ title: t("recordings.renameTitle"), label: t("recordings.renameLabel"), initial: recording.name });
  if (typed === null) return null;
  const name = checkedRecordingName(typed);
  if (name === null) {
    toast.error(t("recordings.badName"));
    return null;
  }
  if (name === recording.name) return null;
  const folder = parentOf(recording.path);
  const newPath = `${folder === "/" ? "" : folder}/${name}`;
  try {
    await invoke("fs_rename", { oldPath: recording.path, newPath });
  } catch (error) {
    toast.error(t("recordings.renameFailed", { message: describeError(error) }));
    return null;
  }
  toast.success(t("recordings.renamed", { from: recording.name, to: name }));
  return newPath;
}

export async function deleteRecording(invoke: Invoke, recording: Recording): Promise<boolean> {
  if (!(await dangerConfirm(t("recordings.delete"), t("recordings.deleteBody", { name: recording.name }), t("recordings.delete")))) return false;
  try {
    await invoke("fs_delete", { path: recording.path });
  } catch (error) {
    toast.error(t("recordings.deleteFailed", { message: describeError(error) }));
    return false;
  }
  toast.success(t("recordings.deleted", { name: recording.name }));
  return true;
}
