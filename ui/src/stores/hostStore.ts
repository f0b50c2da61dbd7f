import { create } from "zustand";

import { builtinLocalProfile, type HostProfile, type LocalProfile } from "../config/defaults";

interface HostStore {
  hosts: HostProfile[];
  localProfiles: LocalProfile[];
  replace(hosts: HostProfile[], localProfiles: LocalProfile[]): void;
  upsertHost(host: HostProfile): void;
  removeHost(id: string): void;
}

export const useHostStore = create<HostStore>((set) => ({
  hosts: [],
  localProfiles: [builtinLocalProfile()],
  replace: (hosts, localProfiles) =>
    set({ hosts, localProfiles: localProfiles.length ? localProfiles : [builtinLocalProfile()] }),
  upsertHost: (host) =>
    set((s) => {
      const at = s.hosts.findIndex((h) => h.id === host.id);
      const hosts = [...s.hosts];
      if (at >= 0) hosts[at] = host;
      else hosts.push(host);
      return { hosts };
    }),
  // A deleted host leaves every other host's jump chain.
  removeHost: (id) =>
    set((s) => ({
      hosts: s.hosts
        .filter((h) => h.id !== id)
        .map((h) => (h.jumpChain?.includes(id) ? { ...h, jumpChain: h.jumpChain.filter((x) => x !== id) } : h)),
    })),
}));
