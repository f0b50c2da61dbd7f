import type { Settings } from "../config/defaults";
import { environmentNameList, filterEnvironment } from "./environment";

const PREFIX = "OmbrelEnv;";
const MAX_RECORD = 25 * 1024;

// Follows the shell's "OmbrelEnv;" records (OSC 633) and gives the filtered environment when
// a capture ends.
export class EnvironmentCapture {
  private capture: Record<string, string> | null = null;

  constructor(
    private readonly settings: () => Pick<Settings, "workspaceEnvironmentMode" | "workspaceEnvironmentNames">,
    private readonly done: (environment: Record<string, string>) => void,
  ) {}

  // One OSC 633 payload; true when it was one of ours.
  record(data: string): boolean {
    if (!data.startsWith(PREFIX)) return false;
    const body = data.slice(PREFIX.length);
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
