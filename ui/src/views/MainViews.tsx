import type { ComponentType } from "react";

import { TerminalWorkspace } from "../components/MainView";
import { MonitorCards } from "../monitor/MonitorCards";
import { SettingsView } from "../settings/SettingsView";
import { useContributionStore } from "../plugins/contributions";
import { useViewStore } from "../stores/viewStore";
import { fullViewOf } from "./fullViews";

const Settings: ComponentType = () => <SettingsView />;

// The terminal workspace stays laid out under every other view: hiding it would shrink its
// terminals to nothing and resize every shell behind them. The resource cards stand beside
// both, never over a pane's controls.
export function MainViews() {
  const view = useViewStore((s) => s.view);
  useContributionStore((s) => s.views); // plugin views come and go
  const Shown = view === "settings" ? Settings : view === "terminals" ? null : (fullViewOf(view)?.component ?? null);
  return (
    <>
      <div className="main-surface">
        <TerminalWorkspace />
        {Shown && (
          <div className="full-view" data-view={view}>
            <Shown />
          </div>
        )}
      </div>
      <MonitorCards />
    </>
  );
}
