import { t } from "../../i18n";
import { getSettings } from "../../stores/settingsStore";
import { usePaneNotices } from "../../workspace/pageBadges";
import { playBellTone } from "../bell";
import { paneTitle, paneVisible, systemNotification } from "../notices";
import { usePaneSignals } from "../paneSignals";
import { featureOf, type Feature, type FeatureHost } from "./context";

const FLASH_MS = 200;

// The bell of live output: a tone, a flash, a mark on a hidden pane, a notification.
export function installBell(host: FeatureHost): Feature {
  const { term, paneId } = host;
  const signals = usePaneSignals.getState;
  const timers = new Set<ReturnType<typeof setTimeout>>();
  const onBell = term.onBell(() => {
    if (!host.chunk.live) return;
    const { mode, notifyUnfocused } = getSettings().bell;
    if (mode === "sound" || mode === "both") playBellTone();
    if (mode === "visual" || mode === "both") {
      const flash = Date.now();
      signals().set(paneId, { flash });
      const timer = setTimeout(() => {
        timers.delete(timer);
        if (signals().panes[paneId]?.flash === flash) signals().set(paneId, { flash: undefined });
      }, FLASH_MS);
      timers.add(timer);
    }
    if (!paneVisible(paneId)) {
      signals().set(paneId, { marked: true });
      usePaneNotices.getState().mark(paneId, "bell");
    }
    if (notifyUnfocused) systemNotification(host.core, t("terminalView.bell.title"), t("terminalView.bell.body", { title: paneTitle(paneId) }));
  });
  return featureOf(onBell, () => {
    for (const timer of timers) clearTimeout(timer);
  });
}
