// The browser's own context menu never shows, and Ctrl+A does not select the whole page.
// Text fields keep their select-all; inside a terminal Ctrl+A belongs to the shell.
export function installGlobalHandlers(target: Window = window): void {
  target.addEventListener("contextmenu", (event) => event.preventDefault());
  target.addEventListener(
    "keydown",
    (event) => {
      if (!(event.ctrlKey || event.metaKey) || event.altKey || event.shiftKey || event.key.toLowerCase() !== "a") return;
      const el = event.target as HTMLElement | null;
      if (el?.classList?.contains("xterm-helper-textarea")) return;
      const editable = el && (el.tagName === "INPUT" || el.tagName === "TEXTAREA" || el.isContentEditable);
      if (!editable) event.preventDefault();
    },
    true,
  );
}
