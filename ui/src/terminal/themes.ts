import type { ITheme } from "@xterm/xterm";

import type { Settings } from "../config/defaults";

const BUILTIN: Record<string, ITheme> = {
  "github-dark": { background: "#0d1117", foreground: "#c9d1d9", cursor: "#c9d1d9", selectionBackground: "#264f78" },
  "github-light": { background: "#ffffff", foreground: "#24292f", cursor: "#24292f", selectionBackground: "#b6d6fd" },
  "solarized-dark": { background: "#002b36", foreground: "#839496", cursor: "#93a1a1", selectionBackground: "#073642" },
  dracula: { background: "#282a36", foreground: "#f8f8f2", cursor: "#f8f8f2", selectionBackground: "#44475a" },
  "one-light": { background: "#fafafa", foreground: "#383a42", cursor: "#526fff", selectionBackground: "#e5e5e6" },
};

export function terminalTheme(settings: Pick<Settings, "terminalTheme" | "customTerminalThemes">): ITheme {
  const custom = settings.customTerminalThemes.find((t) => t.id === settings.terminalTheme);
  if (custom) return custom.theme as ITheme;
  return BUILTIN[settings.terminalTheme] ?? BUILTIN["github-dark"];
}
