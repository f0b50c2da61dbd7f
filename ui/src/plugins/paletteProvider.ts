// The palette's group of plugin commands, one group per plugin named after it.
import type { PaletteItem } from "../palette/paletteItem";
import { useContributionStore } from "./contributions";

export function pluginCommandItems(pluginName: (pluginId: string) => string): PaletteItem[] {
  return useContributionStore.getState().commands.map((c) => ({
    id: `plugin:${c.id}`,
    group: pluginName(c.pluginId),
    title: c.title,
    icon: c.icon ?? "🧩",
    run: async () => {
      try {
        await c.run();
      } catch (error) {
        console.error(`插件命令 ${c.id} 执行失败:`, error);
      }
    },
  }));
}
