import { create } from "zustand";

import { applySetting } from "../config/clamp";
import { defaultSettings, type Settings } from "../config/defaults";

// Keys a stored document had that this version does not know stay here in memory; the
// saved document only carries the known keys.
export type SettingsState = Settings & Record<string, unknown>;

interface SettingsStore {
  settings: SettingsState;
  set<K extends keyof Settings>(key: K, value: Settings[K]): void;
  merge(values: Record<string, unknown>): void;
}

export const useSettingsStore = create<SettingsStore>((set) => ({
  settings: defaultSettings() as SettingsState,
  set: (key, value) => set((s) => ({ settings: applySetting(s.settings, key, value) as SettingsState })),
  merge: (values) => set((s) => ({ settings: { ...s.settings, ...values } as SettingsState })),
}));

export const getSettings = () => useSettingsStore.getState().settings;
