import { create } from "zustand";

import { builtinLocalProfile, type HostProfile, type LocalProfile } from "../config/defaults";
import { cleanedHostNames } from "../connections/chainCleanup";
import { hostDisplayName, reorderHosts } from "../connections/hostOrder";
import { t } from "../i18n";
import { toast } from "./toastStore";

interface HostStore {
  hosts: HostProfile[];
  localProfiles: LocalProfile[];
  replace(hosts: HostProfile[], localProfiles: LocalProfile[]): void;
  upsertHost(host: HostProfile): void;
  // Returns the hosts whose jump chains named the removed one, as they were.
  removeHost(id: string): HostProfile[];
  toggleFavorite(id: string): void;
  touchHost(id: string, now?: number): void;
  reorderHost(movedId: string, targetId: string): void;
  upsertLocalProfile(profile: LocalProfile): void;
  setDefaultLocalProfile(id: string): void;
  removeLocalProfile(id: string): void;
}

const upsert = <T extends { id: string }>(list: T[], item: T): T[] => {
  const at = list.findIndex((x) => x.id === item.id);
  return at >= 0 ? list.map((x, i) => (i === at ? item : x)) : [...list, item];
};

const changeHost = (hosts: HostProfile[], id: string, change: (h: HostProfile) => HostProfile) => hosts.map((h) => (h.id === id ? change(h) : h));

export const useHostStore = create<HostStore>((set, get) => ({
  hosts: [],
  localProfiles: [builtinLocalProfile()],
  replace: (hosts, localProfiles) =>
    set({ hosts, localProfiles: localProfiles.length ? localProfiles : [builtinLocalProfile()] }),
  upsertHost: (host) => set((s) => ({ hosts: upsert(s.hosts, host) })),
  // A deleted host leaves every other host's jump chain, and the user learns which chains lost it.
  removeHost: (id) => {
    const referencing = get().hosts.filter((h) => h.id !== id && h.jumpChain?.includes(id));
    set((s) => ({
      hosts: s.hosts
        .filter((h) => h.id !== id)
        .map((h) => (h.jumpChain?.includes(id) ? { ...h, jumpChain: h.jumpChain.filter((x) => x !== id) } : h)),
    }));
    if (referencing.length > 0) {
      const names = cleanedHostNames(referencing.map(hostDisplayName), t);
      toast.info(t("center.cleanup.title"), t("center.cleanup.body", { count: referencing.length, names }));
    }
    return referencing;
  },
  toggleFavorite: (id) => set((s) => ({ hosts: changeHost(s.hosts, id, (h) => ({ ...h, favorite: !h.favorite })) })),
  touchHost: (id, now = Date.now()) => set((s) => ({ hosts: changeHost(s.hosts, id, (h) => ({ ...h, lastConnectedAt: now })) })),
  reorderHost: (movedId, targetId) =>
    set((s) => {
      const hosts = reorderHosts(s.hosts, movedId, targetId);
      return hosts ? { hosts } : {};
    }),
  upsertLocalProfile: (profile) => set((s) => ({ localProfiles: upsert(s.localProfiles, profile) })),
  // The first profile is the default one.
  setDefaultLocalProfile: (id) =>
    set((s) => {
      const profile = s.localProfiles.find((p) => p.id === id);
      return profile ? { localProfiles: [profile, ...s.localProfiles.filter((p) => p.id !== id)] } : {};
    }),
  removeLocalProfile: (id) =>
    set((s) => (s.localProfiles.length > 1 ? { localProfiles: s.localProfiles.filter((p) => p.id !== id) } : {})),
}));
