import { useLoginShellStore } from "../stores/loginShellStore";
import { useWorkspaceStore } from "../stores/workspaceStore";
import { localTitle } from "./localTitles";

// Local panes titled before the core named the login shell carry the built-in placeholder's
// shell; once it is known, those whose title is still the one made then take the real one.
export function followLoginShellTitles(): () => void {
  return useLoginShellStore.subscribe((s, prev) => {
    if (!s.path || s.path === prev.path) return;
    const workspace = useWorkspaceStore.getState();
    for (const pane of Object.values(workspace.panes)) {
      if (pane.kind === "local" && pane.title === localTitle(pane.localProfileId, prev.path)) workspace.setPaneTitle(pane.id, localTitle(pane.localProfileId, s.path));
    }
  });
}
