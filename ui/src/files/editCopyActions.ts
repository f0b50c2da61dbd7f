// What the view does with edit copies: opening one from a remote row (built-in editor or the
// external editor of the settings), saving with notices, watching external copies, ending.
import { create } from "zustand";

import type { Core } from "../bridge";
import { describeError, t } from "../i18n";
import { getSettings } from "../stores/settingsStore";
import { toast, useToastStore } from "../stores/toastStore";
import { EDITOR_LIMIT, fitsBuiltInEditor, type EditCopies } from "./editCopies";
import { formatSize } from "./format";
import { baseName } from "./paths";

interface EditCopyUi {
  // The draft open in the built-in editor.
  editing: string | null;
  listOpen: boolean;
  setEditing(id: string | null): void;
  setListOpen(open: boolean): void;
}

export const useEditCopyUi = create<EditCopyUi>((set) => ({
  editing: null,
  listOpen: false,
  setEditing: (editing) => set({ editing }),
  setListOpen: (listOpen) => set({ listOpen }),
}));

export interface EditTarget {
  hostId: string;
  hostName: string;
}

export class EditCopyActions {
  private readonly watchers = new Map<string, () => void>();

  constructor(
    private readonly core: Core,
    private readonly copies: EditCopies,
  ) {}

  // A row of the remote pane: the external editor when one is set, else the built-in one for
  // text-like files up to its limit.
  async open(target: EditTarget, remotePath: string, size: number): Promise<void> {
    const command = getSettings().editorCommand?.trim() || null;
    if (!command && !fitsBuiltInEditor(baseName(remotePath), size)) {
      toast.error(t("editCopy.cannotEdit"), t("editCopy.tooLarge", { size: formatSize(size), limit: formatSize(EDITOR_LIMIT) }));
      return;
    }
    const store = useToastStore.getState();
    const notice = toast.running(t("editCopy.opening", { name: baseName(remotePath) }));
    try {
      const draft = await this.copies.open(target, remotePath, command !== null);
      store.dismiss(notice);
      if (command) this.openExternally(draft.id, command);
      else useEditCopyUi.getState().setEditing(draft.id);
    } catch (error) {
      store.dismiss(notice);
      toast.error(t("editCopy.openFailed"), describeError(error));
    }
  }

  openExternally(id: string, command = getSettings().editorCommand?.trim() || null): void {
    const draft = this.copies.draft(id);
    if (!draft || !command) return;
    this.core.invoke("editor_open_with", { command, path: draft.localPath }).catch((error) => toast.error(t("editCopy.openFailed"), describeError(error)));
    if (!this.watchers.has(id)) {
      this.watchers.set(
        id,
        this.copies.watch(id, (error) => toast.error(t("editCopy.saveFailed"), describeError(error))),
      );
    }
    toast.info(t("editCopy.watching"), draft.remotePath);
  }

  // Notices for a save by hand; the outcome for callers that follow the draft.
  async save(id: string, force = false): Promise<boolean> {
    const name = baseName(this.copies.draft(id)?.remotePath ?? "");
    try {
      const outcome = await this.copies.save(id, force);
      if (outcome === "saved") toast.success(t("editCopy.saved", { name }));
      else if (outcome === "skipped") toast.info(t("editCopy.skipped", { name }));
      return outcome !== "skipped";
    } catch (error) {
      toast.error(t("editCopy.saveFailed"), describeError(error));
      return false;
    }
  }

  async finish(id: string): Promise<void> {
    this.watchers.get(id)?.();
    this.watchers.delete(id);
    if (useEditCopyUi.getState().editing === id) useEditCopyUi.getState().setEditing(null);
    await this.copies.discard(id);
  }

  reveal(id: string): void {
    const draft = this.copies.draft(id);
    if (draft) this.core.invoke("reveal_in_dir", { path: draft.localPath }).catch((error) => toast.error(t("editCopy.openFailed"), describeError(error)));
  }
}
