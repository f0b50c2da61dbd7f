// The page side of a realm's mirror: the state read from the plugin's context and the stores,
// and the changes that make it worth sending again.
import { i18n } from "../../i18n";
import { useHostStore } from "../../stores/hostStore";
import { getSettings, useSettingsStore } from "../../stores/settingsStore";
import { useWorkspaceStore } from "../../stores/workspaceStore";
import type { PluginContext } from "../pluginContext";
import { usePluginStateStore } from "../pluginState";
import type { RealmMirror } from "./realmMirror";

export interface MirrorSource {
  snapshot(context: unknown, pluginId: string): RealmMirror;
  // Calls `changed` whenever the state behind a snapshot may have changed; returns the stop.
  follow(changed: () => void): () => void;
}

export const pageMirror: MirrorSource = {
  snapshot(context, pluginId) {
    const ctx = context as PluginContext;
    const status = usePluginStateStore.getState().status;
    return {
      hosts: ctx.hosts.list(),
      activePane: ctx.terminal.getActivePane(),
      activePlugins: Object.keys(status).filter((id) => status[id]?.status === "active"),
      storage: getSettings().pluginSettings[pluginId] ?? {},
      language: ctx.i18n.getLanguage(),
    };
  },
  follow(changed) {
    const stops = [useHostStore.subscribe(changed), useWorkspaceStore.subscribe(changed), useSettingsStore.subscribe(changed), usePluginStateStore.subscribe(changed)];
    i18n.on("languageChanged", changed);
    return () => {
      for (const stop of stops) stop();
      i18n.off("languageChanged", changed);
    };
  },
};
