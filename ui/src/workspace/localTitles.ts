// How panes are titled from the local profiles and the interface language; the workspace
// store, its operations and the restore read the same answer.
import { t } from "../i18n";
import { profileShell } from "../config/localShell";
import { useHostStore } from "../stores/hostStore";
import { useLoginShellStore } from "../stores/loginShellStore";
import type { SplitTitles } from "./model";

// `loginShell` and `language` name the ones a title was made with, when not the current ones.
export function localTitle(profileId?: string, loginShell: string | null = useLoginShellStore.getState().path, language?: string): string {
  const profiles = useHostStore.getState().localProfiles;
  const profile = profiles.find((p) => p.id === profileId) ?? profiles[0];
  if (profile?.name?.trim()) return profile.name.trim();
  const shell = profileShell(profile, loginShell).split(/[/\\]/).pop() || "shell";
  return `${t("ws.local", { lng: language })} · ${shell}`;
}

export function localTitles(profileId?: string): { title: string; profileId?: string } {
  const profiles = useHostStore.getState().localProfiles;
  const profile = profiles.find((p) => p.id === profileId) ?? profiles[0];
  return { title: localTitle(profileId), profileId: profile?.id };
}

export const paneTitles = (): SplitTitles => ({ local: localTitles, serial: t("ws.serial") });
