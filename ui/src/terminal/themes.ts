import type { ITheme } from "@xterm/xterm";

import type { Settings } from "../config/defaults";

// Every built-in scheme carries the full 16-colour ANSI palette: without one the emulator falls
// back to its own defaults, whose blue and magenta are unreadable on a dark background.
const BUILTIN: Record<string, ITheme> = {
  "github-dark": {
    background: "#0d1117", foreground: "#c9d1d9", cursor: "#c9d1d9", selectionBackground: "#264f78",
    black: "#484f58", red: "#ff7b72", green: "#3fb950", yellow: "#d29922",
    blue: "#58a6ff", magenta: "#bc8cff", cyan: "#39c5cf", white: "#b1bac4",
    brightBlack: "#6e7681", brightRed: "#ffa198", brightGreen: "#56d364", brightYellow: "#e3b341",
    brightBlue: "#79c0ff", brightMagenta: "#d2a8ff", brightCyan: "#56d4dd", brightWhite: "#ffffff",
  },
  "github-light": {
    background: "#ffffff", foreground: "#24292f", cursor: "#24292f", selectionBackground: "#b6d6fd",
    black: "#24292f", red: "#cf222e", green: "#116329", yellow: "#4d2d00",
    blue: "#0969da", magenta: "#8250df", cyan: "#1b7c83", white: "#6e7781",
    brightBlack: "#57606a", brightRed: "#a40e26", brightGreen: "#1a7f37", brightYellow: "#633c01",
    brightBlue: "#218bff", brightMagenta: "#a475f9", brightCyan: "#3192aa", brightWhite: "#8c959f",
  },
  // Solarized's own bright slots are its grey tones, the darkest of them the background itself;
  // here bright black is the lightest grey still readable and the others keep their hue.
  "solarized-dark": {
    background: "#002b36", foreground: "#839496", cursor: "#93a1a1", selectionBackground: "#073642",
    black: "#073642", red: "#dc322f", green: "#859900", yellow: "#b58900",
    blue: "#268bd2", magenta: "#d33682", cyan: "#2aa198", white: "#eee8d5",
    brightBlack: "#657b83", brightRed: "#cb4b16", brightGreen: "#859900", brightYellow: "#b58900",
    brightBlue: "#268bd2", brightMagenta: "#6c71c4", brightCyan: "#2aa198", brightWhite: "#fdf6e3",
  },
  dracula: {
    background: "#282a36", foreground: "#f8f8f2", cursor: "#f8f8f2", selectionBackground: "#44475a",
    black: "#21222c", red: "#ff5555", green: "#50fa7b", yellow: "#f1fa8c",
    blue: "#bd93f9", magenta: "#ff79c6", cyan: "#8be9fd", white: "#f8f8f2",
    brightBlack: "#6272a4", brightRed: "#ff6e6e", brightGreen: "#69ff94", brightYellow: "#ffffa5",
    brightBlue: "#d6acff", brightMagenta: "#ff92df", brightCyan: "#a4ffff", brightWhite: "#ffffff",
  },
  "one-light": {
    background: "#fafafa", foreground: "#383a42", cursor: "#526fff", selectionBackground: "#e5e5e6",
    black: "#383a42", red: "#e45649", green: "#50a14f", yellow: "#c18401",
    blue: "#4078f2", magenta: "#a626a4", cyan: "#0184bc", white: "#a0a1a7",
    brightBlack: "#696c77", brightRed: "#e45649", brightGreen: "#50a14f", brightYellow: "#c18401",
    brightBlue: "#4078f2", brightMagenta: "#a626a4", brightCyan: "#0184bc", brightWhite: "#ffffff",
  },
};

export function terminalTheme(settings: Pick<Settings, "terminalTheme" | "customTerminalThemes">): ITheme {
  const custom = settings.customTerminalThemes.find((t) => t.id === settings.terminalTheme);
  if (custom) return custom.theme as ITheme;
  return BUILTIN[settings.terminalTheme] ?? BUILTIN["github-dark"];
}
