import { describe, expect, it } from "vitest";

import { BackNavigation, type Location } from "./navigation";

const tab = (id: string): Location => ({ kind: "tab", id });
const surface = (id: string): Location => ({ kind: "surface", id });

// A tiny world: the tabs that exist and what is shown; closing a tab shows the store's own pick.
function world(tabs: string[]) {
  const state = { tabs: new Set(tabs), shown: null as Location | null };
  const nav = new BackNavigation(
    (l) => (l.kind === "tab" ? state.tabs.has(l.id) : ["connections", "files", "recordings", "settings"].includes(l.id)),
    (l) => show(l),
  );
  const show = (l: Location | null) => {
    state.shown = l;
    nav.observe(l);
  };
  // The store picks its next tab only when the shown tab closes.
  const closeTab = (id: string, storePick: string | null) =>
    nav.close(tab(id), () => {
      state.tabs.delete(id);
      show(state.shown?.id === id ? (storePick ? tab(storePick) : null) : state.shown);
    });
  return { state, nav, show, closeTab };
}

describe("back navigation", () => {
  it("closing the current tab returns to the view or tab the user came from", () => {
    const w = world(["t1", "t2", "t3"]);
    w.show(tab("t1"));
    w.show(surface("settings"));
    w.show(tab("t3"));
    w.closeTab("t3", "t2");
    expect(w.state.shown).toEqual(surface("settings"));
    expect(w.nav.current).toEqual(surface("settings"));
    // The way back goes on to the tab before, not to the store's pick.
    w.nav.close(surface("settings"), () => w.show(null));
    expect(w.state.shown).toEqual(tab("t1"));
  });

  it("skips entries that are gone and leaves the store's choice when nothing is left", () => {
    const w = world(["t1", "t2", "t3"]);
    w.show(tab("t1"));
    w.show(tab("t2"));
    w.show(tab("t3"));
    w.closeTab("t2", null); // not current: no navigation, and t2 leaves the list
    expect(w.state.shown).toEqual(tab("t3"));
    w.closeTab("t1", null);
    w.closeTab("t3", null);
    expect(w.state.shown).toBeNull();
    expect(w.nav.earlier).toEqual([]);
  });

  it("walks back one view per close through stacked views to the tab under them, and no further", () => {
    const w = world(["t1"]);
    w.show(tab("t1"));
    for (const id of ["settings", "files", "recordings"]) w.show(surface(id));
    // Closing a view first shows the tab under it, then goes back.
    const walked = [1, 2, 3].map(() => {
      w.nav.close(w.state.shown!, () => w.show(tab("t1")));
      return w.state.shown;
    });
    expect(walked).toEqual([surface("files"), surface("settings"), tab("t1")]);
    expect(w.nav.earlier).toEqual([]);
  });

  it("keeps each location once and never the current one", () => {
    const w = world(["t1", "t2"]);
    for (const id of ["t1", "t2", "t1", "t2"]) w.show(tab(id));
    expect(w.nav.earlier).toEqual([tab("t1")]);
    expect(w.nav.current).toEqual(tab("t2"));
  });
});
