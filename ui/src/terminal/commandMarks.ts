// The prompt marks shells write through OSC 133 (and the same letters through OSC 633).
export type Mark = { kind: "A" | "B" | "C" } | { kind: "D"; exitCode: number | null };

// "A", "B", "C" or "D", alone or followed by ";" and parameters. A D mark's exit code counts
// only as 1 to 10 digits; anything else there leaves the command without a code.
export function parseMark(data: string): Mark | null {
  const letter = data[0];
  if (data.length > 1 && data[1] !== ";") return null;
  if (letter === "A" || letter === "B" || letter === "C") return { kind: letter };
  if (letter !== "D") return null;
  const code = data.slice(2);
  return { kind: "D", exitCode: /^\d{1,10}$/.test(code) ? Number(code) : null };
}

export type CommandState = "running" | "success" | "failure" | "unknown";

export const stateOfExit = (code: number | null): CommandState =>
  code === null ? "unknown" : code === 0 ? "success" : "failure";
