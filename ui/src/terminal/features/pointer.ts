import { getSettings } from "../../stores/settingsStore";
import { featureOf, listenOn, type Feature, type FeatureHost } from "./context";

// The mouse around the emulator: copy on select, a click into the command line, the
// secondary button, text dropped into the command line and the page's paste event.
export function installPointer(host: FeatureHost): Feature {
  const { term, element, commandLine, freeTyping, clipboard } = host;
  let pressed = false;
  const onMouseDown = (e: MouseEvent) => {
    if (e.button === 0) pressed = true;
  };
  const onMouseUp = (e: MouseEvent) => {
    if (e.button !== 0 || !pressed) return;
    pressed = false;
    if (getSettings().copyOnSelect && term.hasSelection()) void clipboard.write(term.getSelection());
    if (!term.hasSelection() && commandLine.editable()) {
      const offset = commandLine.offsetAt(e);
      if (offset !== null) void freeTyping.moveTo(offset).catch(() => {});
    }
  };
  const onContextMenu = (e: MouseEvent) => {
    if (commandLine.mouseTracked() && !e.shiftKey) return;
    e.preventDefault();
    e.stopPropagation();
    const image = host.imageAt(e.clientX, e.clientY);
    if (image) host.showMenu(e.clientX, e.clientY, image);
    else if (getSettings().copyOnSelect) void clipboard.pasteClipboard();
    else host.showMenu(e.clientX, e.clientY);
  };
  const onDragOver = (e: DragEvent) => {
    if (commandLine.editable() && e.dataTransfer?.types.includes("text/plain")) e.preventDefault();
  };
  const onDrop = (e: DragEvent) => {
    const text = e.dataTransfer?.getData("text/plain");
    if (!text || !commandLine.editable()) return;
    const offset = commandLine.offsetAt(e);
    if (offset === null) return;
    e.preventDefault();
    void freeTyping.replace(offset, offset, text).catch(() => {});
  };
  // The page's paste event goes through the guard instead of straight into the emulator.
  const onPaste = (e: ClipboardEvent) => {
    e.preventDefault();
    e.stopImmediatePropagation();
    void clipboard.paste(e.clipboardData?.getData("text/plain") ?? "");
  };
  return featureOf(
    listenOn(element, "mousedown", onMouseDown),
    listenOn(window, "mouseup", onMouseUp),
    listenOn(element, "contextmenu", onContextMenu, true),
    listenOn(element, "dragover", onDragOver),
    listenOn(element, "drop", onDrop),
    listenOn(element, "paste", onPaste, true),
  );
}
