// The full views the title bar leads to, by the ids `sidebar.order` uses; each feature that
// brings a view adds it here.
import type { ComponentType } from "react";

import { ConnectionCenter } from "../connections/ConnectionCenter";
import { FileTransferView } from "../files/FileTransferView";
import { t } from "../i18n";
import { ProcessServicesView } from "../processes/ProcessServicesView";
import { RecordingsView } from "../recordings/RecordingsView";
import type { ToolView } from "../toolMenu";
import { pluginFullView, pluginToolViews } from "../plugins/PluginMount";

interface FullView {
  icon: string;
  component: ComponentType;
}

const FULL_VIEWS: Record<string, FullView> = {
  connections: { icon: "🌐", component: ConnectionCenter },
  files: { icon: "📂", component: FileTransferView },
  "process-services": { icon: "📊", component: ProcessServicesView },
  recordings: { icon: "🎞", component: RecordingsView },
};

export const fullViewOf = (id: string): FullView | undefined => FULL_VIEWS[id] ?? pluginFullView(id);

export function toolViews(): Map<string, ToolView> {
  return new Map([...Object.entries(FULL_VIEWS).map(([id, view]): [string, ToolView] => [id, { id, icon: view.icon, label: t(`views.${id}`) }]), ...pluginToolViews()]);
}

export const settingsToolView = (): ToolView => ({ id: "settings", icon: "⚙", label: t("views.settings") });
