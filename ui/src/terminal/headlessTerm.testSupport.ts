import { Terminal as Headless } from "@xterm/headless";
import type { Terminal } from "@xterm/xterm";

// A headless emulator typed as the window's, for the parts of the view that only use the
// buffer, markers and parser.
export function headless(cols = 80, rows = 10): Terminal {
  return new Headless({ cols, rows, allowProposedApi: true, scrollback: 1000 }) as unknown as Terminal;
}

export const written = (term: Terminal, data: string) => new Promise<void>((resolve) => term.write(data, resolve));
