import { isDialogOpen } from "../stores/modalStore";

// Stored bindings keep the "Cmd+…" form. Here plain Ctrl combinations belong to the shell in
// a terminal, so "Cmd+X" is pressed as Ctrl+Shift+X and "Cmd+Shift+X" as Ctrl+Alt+X.
export const DEFAULT_BINDINGS: Array<{ action: string; binding: string }> = [
  { action: "palette", binding: "Cmd+K" },
  { action: "new-tab", binding: "Cmd+T" },
  { action: "close-tab", binding: "Cmd+W" },
  { action: "split-v", binding: "Cmd+D" },
  { action: "split-h", binding: "Cmd+Shift+D" },
  { action: "find", binding: "Cmd+F" },
  { action: "new-space", binding: "Cmd+Shift+N" },
  ...Array.from({ length: 9 }, (_, i) => ({ action: `space-${i + 1}`, binding: `Cmd+${i + 1}` })),
  { action: "view-settings", binding: "Cmd+0" },
];

interface Chord {
  ctrl: boolean;
  shift: boolean;
  alt: boolean;
  key: string;
}

export function pressedChord(binding: string): Chord | null {
  const parts = binding.split("+").map((p) => p.trim());
  const key = parts.pop()?.toLowerCase();
  if (!key) return null;
  const mods = new Set(parts.map((p) => p.toLowerCase()));
  const shift = mods.has("shift");
  const alt = mods.has("alt") || mods.has("option");
  if (mods.has("cmd")) return { ctrl: true, shift: !shift, alt: shift || alt, key };
  if (mods.has("ctrl")) return { ctrl: true, shift, alt, key };
  return null;
}

function keyOf(event: KeyboardEvent): string {
  if (/^Digit\d$/.test(event.code)) return event.code.slice(5);
  if (/^Key[A-Z]$/.test(event.code)) return event.code.slice(3).toLowerCase();
  return event.key.toLowerCase();
}

export function matches(binding: string, event: KeyboardEvent): boolean {
  const chord = pressedChord(binding);
  if (!chord) return false;
  return (
    event.ctrlKey === chord.ctrl &&
    event.shiftKey === chord.shift &&
    event.altKey === chord.alt &&
    !event.metaKey &&
    keyOf(event) === chord.key
  );
}

export interface ShortcutState {
  customShortcuts(): Array<{ action: string; binding: string }>;
  // A view covers the terminals (settings, files…).
  viewOpen(): boolean;
  // No tab is active: closing hides the window.
  noActiveTab(): boolean;
}

const CLOSE_BINDING = "Cmd+W";

// The action a key press asks for, or null. Escape closes an open view; the close binding
// closes the open view (or hides the window with no tab) before any user binding can take
// it; then the user's bindings, then the defaults.
export function shortcutFor(event: KeyboardEvent, state: ShortcutState): string | null {
  if (event.key === "Escape" && !event.ctrlKey && !event.altKey && !event.shiftKey && !event.metaKey) {
    return state.viewOpen() ? "close-view" : null;
  }
  if (!event.ctrlKey) return null;
  if (matches(CLOSE_BINDING, event) && (state.viewOpen() || state.noActiveTab())) return "close-tab";
  for (const list of [state.customShortcuts(), DEFAULT_BINDINGS]) {
    for (const { action, binding } of list) if (matches(binding, event)) return action;
  }
  return null;
}

export function installShortcuts(state: ShortcutState, run: (action: string) => boolean): () => void {
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.isComposing || isDialogOpen()) return;
    if ((event.target as HTMLElement | null)?.closest?.("[data-captures-shortcuts]")) return;
    const action = shortcutFor(event, state);
    if (action && run(action)) {
      event.preventDefault();
      event.stopPropagation();
    }
  };
  window.addEventListener("keydown", onKeyDown, true);
  return () => window.removeEventListener("keydown", onKeyDown, true);
}
