import type { HostProfile, LocalProfile } from "../config/defaults";
import { t } from "../i18n";
import type { MenuItem } from "../components/workspace/PopupMenu";
import type { Services } from "../services/services";
import { useHostStore } from "../stores/hostStore";
import { useMonitorPinStore } from "../stores/monitorPinStore";
import { copyLocalProfile, deleteHost, deleteLocalProfile, editHost, editLocalProfile, openHost, openLocalProfile } from "./centerActions";

export interface HostMenuState {
  pinned: boolean;
  pinAllowed: boolean;
}

export function hostMenu(services: Services, host: HostProfile, state: HostMenuState, onDeleted: () => void): MenuItem[] {
  return [
    { label: t("center.connect"), className: "center-connect", onSelect: () => openHost(host) },
    { label: t("center.edit"), className: "center-edit", onSelect: () => editHost(host.id) },
    { label: t(host.favorite ? "center.unfavorite" : "center.favorite"), className: "center-favorite", onSelect: () => useHostStore.getState().toggleFavorite(host.id) },
    {
      label: t(state.pinned ? "center.unpin" : "center.pin"),
      className: "center-pin",
      disabled: !state.pinAllowed,
      onSelect: () => useMonitorPinStore.getState().toggle(host.id),
    },
    { label: t("center.delete"), className: "center-delete", onSelect: () => void deleteHost(services, host).then((gone) => gone && onDeleted()) },
  ];
}

export function localProfileMenu(profile: LocalProfile, profiles: readonly LocalProfile[]): MenuItem[] {
  const isDefault = profiles[0]?.id === profile.id;
  return [
    { label: t("center.openTerminal"), className: "center-connect", onSelect: () => openLocalProfile(profile) },
    { label: t("center.edit"), className: "center-edit", onSelect: () => editLocalProfile(profile.id) },
    { label: t("center.copy"), className: "center-copy", onSelect: () => void copyLocalProfile(profile) },
    { label: t("center.makeDefault"), className: "center-default", disabled: isDefault, onSelect: () => useHostStore.getState().setDefaultLocalProfile(profile.id) },
    { label: t("center.delete"), className: "center-delete", disabled: profiles.length <= 1, onSelect: () => void deleteLocalProfile(profile) },
  ];
}
