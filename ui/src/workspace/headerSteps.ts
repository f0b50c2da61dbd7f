// Which pane-header buttons move into the actions menu (or, for previews, disappear) as the
// header narrows. Only buttons the header really has are listed by the caller.
export type HeaderButton = "broadcast" | "recorder" | "commandNav" | "split" | "close" | "openExternal";

const TERMINAL_STEPS: Array<[number, HeaderButton[]]> = [
  [300, ["broadcast", "recorder"]],
  [240, ["commandNav"]],
  [200, ["split"]],
  [170, ["close"]],
];

export function headerLayout(preview: boolean, width: number): { inMenu: Set<HeaderButton>; hidden: Set<HeaderButton> } {
  const inMenu = new Set<HeaderButton>();
  const hidden = new Set<HeaderButton>();
  if (preview) {
    if (width < 240) hidden.add("openExternal");
    if (width < 180) inMenu.add("close");
    return { inMenu, hidden };
  }
  for (const [below, buttons] of TERMINAL_STEPS) if (width < below) buttons.forEach((b) => inMenu.add(b));
  return { inMenu, hidden };
}
