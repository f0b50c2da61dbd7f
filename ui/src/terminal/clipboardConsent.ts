import { create } from "zustand";

import { t } from "../i18n";
import { useModalStore } from "../stores/modalStore";
import { useWorkspaceStore } from "../stores/workspaceStore";
import { paneTitle } from "./notices";

export type ClipboardDecision = "allow" | "deny";

interface ClipboardConsentStore {
  // Per remote pane, its user's answer (or the question still open). It lives outside the
  // pane's view: a split, a closed neighbour or a move remounts views, and the user must
  // not be asked again, nor a refusal be forgotten.
  answers: Record<string, Promise<ClipboardDecision>>;
  answerFor(paneId: string, ask: () => Promise<ClipboardDecision>): Promise<ClipboardDecision>;
}

export const useClipboardConsentStore = create<ClipboardConsentStore>((set, get) => ({
  answers: {},
  answerFor: (paneId, ask) => {
    const known = get().answers[paneId];
    if (known) return known;
    const answer = ask().catch((): ClipboardDecision => "deny");
    // Panes that have gone leave with the next question, so the record stays as small as
    // the workspace.
    const panes = useWorkspaceStore.getState().panes;
    const kept = Object.fromEntries(Object.entries(get().answers).filter(([id]) => id in panes));
    set({ answers: { ...kept, [paneId]: answer } });
    return answer;
  },
}));

// The question itself. Focus starts on the dialog, not on "Allow": the remote program picks
// the moment it appears, and an Enter typed for the shell must not grant it.
export async function askClipboardWrite(paneId: string): Promise<ClipboardDecision> {
  const answer = await useModalStore.getState().open({
    title: t("terminalView.clipboard.askTitle"),
    body: t("terminalView.clipboard.askBody", { title: paneTitle(paneId) }),
    buttons: [
      { label: t("terminalView.clipboard.deny"), value: "deny" },
      { label: t("terminalView.clipboard.allow"), value: "allow", primary: true },
    ],
    focus: "dialog",
  });
  return answer === "allow" ? "allow" : "deny";
}
