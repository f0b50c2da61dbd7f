import { getSettings } from "../../stores/settingsStore";
import { useWorkspaceStore } from "../../stores/workspaceStore";
import { findWebLinks } from "../links";
import { featureOf, type Feature, type FeatureHost } from "./context";

// Web addresses in the output open in a web pane of the workspace.
export function installWebLinks({ term }: FeatureHost): Feature {
  return featureOf(
    term.registerLinkProvider({
      provideLinks(y, callback) {
        const line = term.buffer.active.getLine(y - 1)?.translateToString(true) ?? "";
        const links = findWebLinks(line).map((l) => ({
          range: { start: { x: l.start + 1, y }, end: { x: l.end, y } },
          text: l.text,
          activate(event: MouseEvent, text: string) {
            if (getSettings().linksRequireModifier && !(event.ctrlKey || event.metaKey)) return;
            useWorkspaceStore.getState().openWebTab(text);
          },
        }));
        callback(links.length ? links : undefined);
      },
    }),
  );
}
