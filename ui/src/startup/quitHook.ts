import type { Persistence } from "../config/persistence";

// The core calls this when the application is asked to quit (the menu's Quit, the tray's
// quit entry) and waits a short while for it: the settings are written a moment after each
// change, and a change made in that moment would otherwise be lost with the page.
export function installQuitHook(persistence: Persistence): void {
  (window as unknown as { __ombrelBeforeQuit?: () => Promise<void> }).__ombrelBeforeQuit = () => persistence.settle();
}
