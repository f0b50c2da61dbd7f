// What the connection center's buttons and menus do; each goes through the stores and the
// workspace operations, so the config document saves the result.
import { createElement } from "react";

import type { HostProfile, LocalProfile } from "../config/defaults";
import { newId } from "../config/ids";
import { t } from "../i18n";
import type { Services } from "../services/services";
import { useDialogRequestStore } from "../stores/dialogRequestStore";
import { useHostStore } from "../stores/hostStore";
import { useLayoutStore } from "../stores/layoutStore";
import { confirmDialog } from "../stores/modalStore";
import { useMonitorPinStore } from "../stores/monitorPinStore";
import { useViewStore } from "../stores/viewStore";
import { openHostTab, openLocalTab } from "../workspace/tabs";
import { localTitle } from "../workspace/localTitles";
import { hostDisplayName } from "./hostOrder";

export function openHost(host: HostProfile): void {
  openHostTab(host);
  useViewStore.getState().show("terminals");
}

export function openLocalProfile(profile: LocalProfile): void {
  openLocalTab(profile.id);
  useViewStore.getState().show("terminals");
}

export const editHost = (hostId: string | null) => useDialogRequestStore.getState().ask({ kind: "host-editor", hostId });
export const editLocalProfile = (profileId: string) => useDialogRequestStore.getState().ask({ kind: "local-editor", profileId });

const multiline = (text: string) => createElement("p", { className: "pre-line" }, text);

// The layouts that would lose a pane go with the host; the user is told which first.
export async function deleteHost(services: Services, host: HostProfile): Promise<boolean> {
  const layouts = useLayoutStore.getState().layouts.filter((l) => l.hostIds.includes(host.id));
  let body = t("center.deleteHost.body", { name: hostDisplayName(host) });
  if (layouts.length > 0) body += `\n\n${t("center.deleteHost.layouts", { names: layouts.map((l) => l.name).join("、") })}`;
  if (!(await confirmDialog(t("center.deleteHost.title"), multiline(body), t("center.delete"), t("center.cancel")))) return false;
  useMonitorPinStore.getState().unpin(host.id);
  await services.workspace.deleteSavedHost(host.id, { removeLayouts: true });
  return true;
}

export function copyLocalProfile(profile: LocalProfile): LocalProfile {
  const copy: LocalProfile = {
    ...profile,
    id: `local-${newId()}`,
    name: t("center.copyName", { name: localTitle(profile.id) }),
    env: profile.env.map((entry) => ({ ...entry })),
  };
  useHostStore.getState().upsertLocalProfile(copy);
  return copy;
}

// Open terminals of the profile keep running: only the profile goes.
export async function deleteLocalProfile(profile: LocalProfile): Promise<boolean> {
  if (useHostStore.getState().localProfiles.length <= 1) return false;
  const ok = await confirmDialog(t("center.deleteLocal.title"), t("center.deleteLocal.body", { name: localTitle(profile.id) }), t("center.delete"), t("center.cancel"));
  if (ok) useHostStore.getState().removeLocalProfile(profile.id);
  return ok;
}
