// Back navigation over the real stores: the open surface, else the active tab of the
// active space.
import { useViewStore } from "../stores/viewStore";
import { useWorkspaceStore } from "../stores/workspaceStore";
import { BackNavigation, type Location } from "./navigation";

const BUILT_IN_SURFACES = ["connections", "files", "recordings", "process-services", "settings"];

function currentLocation(): Location | null {
  const view = useViewStore.getState().view;
  if (view !== "terminals") return { kind: "surface", id: view };
  const ws = useWorkspaceStore.getState();
  const tab = ws.tabs.find((t) => t.id === ws.activeTabId);
  return tab && tab.spaceId === ws.activeSpaceId ? { kind: "tab", id: tab.id } : null;
}

// Until the shell starts it, closing is the bare change: nothing was visited yet.
export class BackNavigator {
  private nav: BackNavigation | null = null;

  start(): void {
    if (this.nav) return;
    const nav = (this.nav = new BackNavigation(
      (l) => (l.kind === "tab" ? useWorkspaceStore.getState().tabs.some((t) => t.id === l.id) : BUILT_IN_SURFACES.includes(l.id)),
      (l) => {
        if (l.kind === "tab") {
          useWorkspaceStore.getState().activateTab(l.id);
          useViewStore.getState().show("terminals");
        } else useViewStore.getState().show(l.id);
      },
    ));
    const observe = () => nav.observe(currentLocation());
    observe();
    useWorkspaceStore.subscribe((s, prev) => {
      if (s.activeTabId !== prev.activeTabId || s.activeSpaceId !== prev.activeSpaceId || s.tabs !== prev.tabs) observe();
    });
    useViewStore.subscribe((s, prev) => s.view !== prev.view && observe());
  }

  close(location: Location, change: () => void): void {
    if (this.nav) this.nav.close(location, change);
    else change();
  }

  // Closes the open surface, returning to where the user came from.
  closeSurface(): void {
    const view = useViewStore.getState().view;
    if (view === "terminals") return;
    this.close({ kind: "surface", id: view }, () => useViewStore.getState().show("terminals"));
  }
}
