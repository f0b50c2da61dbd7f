import type { Terminal } from "@xterm/xterm";

import type { CommandTracker } from "../commandRecords";

// Moves the view to the previous or next command the shell reported; false when there is
// nothing to move to (the alternate screen, no commands yet).
export function navigateCommands(term: Terminal, tracker: CommandTracker, direction: "up" | "down"): boolean {
  if (term.buffer.active.type !== "normal" || tracker.records.length === 0) return false;
  const target = tracker.navigate(direction);
  if (!target) return false;
  if ("bottom" in target) term.scrollToBottom();
  else term.scrollToLine(target.line);
  return true;
}
