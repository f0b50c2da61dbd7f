import type { Settings } from "../config/defaults";
import { environmentNameList, filterEnvironment } from "./environment";

const PREFIX = "OmbrelEnv;";
const MAX_RECORD = 25 * 1024;

// Follows the shell's "OmbrelEnv;" token ";" records (OSC 633) and gives the filtered
// environment when a capture ends. Only records with the token the core gave this pane's
// shell count: the same bytes from a file shown with cat, or from another shell started
// inside the terminal, could otherwise choose PATH or EDITOR for the next shell.
export class EnvironmentCapture {
  private capture: Record<string, string> | null = null;

  constructor(
    private readonly settings: () => Pick<Settings, "workspaceEnvironmentMode" | "workspaceEnvironmentNames">,
    private readonly done: (environment: Record<string, string>) => void,
    // The pane shell's token; null while unknown or when its shell has none.
    private readonly token: () => string | null,
  ) {}

  // One OSC 633 payload; true when it was one of ours (then it never prints). `live` is
  // false for replayed output, whose records are taken as already seen.
  record(data: string, live = true): boolean {
    if (!data.startsWith(PREFIX)) return false;
    const token = this.token();
    const tokenPrefix = `${token};`;
    if (!live || !token || !data.startsWith(tokenPrefix, PREFIX.length)) return true;
    const body = data.slice(PREFIX.length + tokenPrefix.length);
    if (body === "begin") {
      this.capture = {};
      return true;
    }
    if (body === "end") {
      const captured = this.capture;
      this.capture = null;
      if (captured) {
        const s = this.settings();
        this.done(filterEnvironment(captured, s.workspaceEnvironmentMode, environmentNameList(s.workspaceEnvironmentNames)));
      }
      return true;
    }
    if (!this.capture || body.length > MAX_RECORD) return true;
    const semi = body.indexOf(";");
    if (semi <= 0) return true;
    try {
      this.capture[body.slice(0, semi)] = decodeURIComponent(body.slice(semi + 1));
    } catch {
      this.capture = null; // an undecodable value abandons the capture
    }
    return true;
  }
}

export function sameEnvironment(a: Record<string, string> | undefined, b: Record<string, string>): boolean {
  const ka = Object.keys(a ?? {});
  return ka.length === Object.keys(b).length && ka.every((k) => a![k] === b[k]);
}
