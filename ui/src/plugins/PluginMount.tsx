// How the host shows a plugin's view or settings section: the plugin mounts into an element
// of ours and unmounts when it goes away. A plugin that throws while mounting is logged.
import { useEffect, useRef, type ComponentType } from "react";

import { useContributionStore, type Mount, type SettingsSectionItem, type ViewItem } from "./contributions";

export function PluginMount({ mount, owner }: { mount: Mount; owner: string }) {
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const container = ref.current;
    if (!container) return;
    let unmount: void | (() => void);
    try {
      unmount = mount(container);
    } catch (error) {
      console.error(`插件 ${owner} 渲染失败:`, error);
    }
    return () => {
      try {
        if (typeof unmount === "function") unmount();
      } catch (error) {
        console.error(`插件 ${owner} 卸载失败:`, error);
      }
      container.replaceChildren();
    };
  }, [mount, owner]);
  return <div ref={ref} className="plugin-mount" data-plugin-owner={owner} />;
}

// One component per item, so that re-rendering the frame never remounts a plugin's view.
const components = new WeakMap<ViewItem | SettingsSectionItem, ComponentType>();

export function componentOf(item: ViewItem | SettingsSectionItem): ComponentType {
  let component = components.get(item);
  if (!component) {
    const Mounted = () => <PluginMount mount={item.mount} owner={item.pluginId} />;
    components.set(item, (component = Mounted));
  }
  return component;
}

export function pluginFullView(id: string): { icon: string; component: ComponentType } | undefined {
  const view = useContributionStore.getState().views.find((v) => v.id === id);
  return view ? { icon: view.icon ?? "🧩", component: componentOf(view) } : undefined;
}

export function pluginToolViews(): Array<[string, { id: string; icon: string; label: string }]> {
  return useContributionStore.getState().views.map((v) => [v.id, { id: v.id, icon: v.icon ?? "🧩", label: v.title }]);
}
