import { i18n, t } from "../i18n";
import { useLoginShellStore } from "../stores/loginShellStore";
import { useWorkspaceStore } from "../stores/workspaceStore";
import { localTitle } from "./localTitles";

// Titles the workspace made itself follow what they were made from: local panes titled before
// the core named the login shell carry the built-in placeholder's shell, and a change of the
// interface language leaves the local panes and the spaces named in the old one. A title or
// name still as it was made is made again; one the user or a program set stays.
// The number of a space named as the workspace names new ones in `language`, else null.
function defaultSpaceNumber(name: string, language: string): number | null {
  const [prefix, suffix] = t("workspace.spaceName", { n: "\u0000", lng: language }).split("\u0000");
  if (suffix === undefined || !name.startsWith(prefix) || !name.endsWith(suffix)) return null;
  const digits = name.slice(prefix.length, name.length - suffix.length);
  return /^[1-9]\d{0,2}$/.test(digits) ? Number(digits) : null;
}

export function followAutomaticTitles(): () => void {
  const retitlePanes = (before: (profileId?: string) => string) => {
    const workspace = useWorkspaceStore.getState();
    for (const pane of Object.values(workspace.panes)) {
      if (pane.kind === "local" && pane.title === before(pane.localProfileId)) workspace.setPaneTitle(pane.id, localTitle(pane.localProfileId));
    }
  };
  const stopShell = useLoginShellStore.subscribe((s, prev) => {
    if (s.path && s.path !== prev.path) retitlePanes((profileId) => localTitle(profileId, prev.path));
  });
  let language = i18n.language;
  const onLanguage = (next: string) => {
    const before = language;
    language = next;
    if (before === next) return;
    retitlePanes((profileId) => localTitle(profileId, undefined, before));
    const workspace = useWorkspaceStore.getState();
    for (const space of workspace.spaces) {
      const n = defaultSpaceNumber(space.name, before);
      if (n !== null) workspace.renameSpace(space.id, t("workspace.spaceName", { n }));
    }
  };
  i18n.on("languageChanged", onLanguage);
  return () => {
    stopShell();
    i18n.off("languageChanged", onLanguage);
  };
}
