import { describe, expect, it } from "vitest";

import { parseMark } from "./commandMarks";
import { CommandTracker, MAX_RECORD_TEXT, MAX_TOTAL_TEXT } from "./commandRecords";
import { headless, written } from "./headlessTerm.testSupport";

// A terminal whose OSC 133 marks go to a tracker, with a clock the test sets.
function shell() {
  const term = headless(40, 6);
  const tracker = new CommandTracker(term);
  const finished: ReturnType<CommandTracker["handle"]>["finished"][] = [];
  let now = 0;
  term.parser.registerOscHandler(133, (data) => {
    const r = tracker.handle(data, now);
    if (r.finished) finished.push(r.finished);
    return true;
  });
  const run = async (command: string, output: string, end: string, at = [0, 0]) => {
    now = at[0];
    await written(term, `\x1b]133;A\x07$ \x1b]133;B\x07${command}\r\n\x1b]133;C\x07${output}`);
    now = at[1];
    await written(term, `\x1b]133;${end}\x07`);
  };
  return { term, tracker, finished, run, setNow: (t: number) => (now = t) };
}

describe("command marks", () => {
  it.each([
    ["D;0", 0, "success"],
    ["D;00", 0, "success"],
    ["D;1", 1, "failure"],
    ["D;4294967295", 4294967295, "failure"],
    ["D;12345678901", null, "unknown"],
    ["D", null, "unknown"],
    ["D;", null, "unknown"],
    ["D;-1", null, "unknown"],
    ["D;x", null, "unknown"],
  ])("%s ends the command with code %s and state %s", async (end, code, state) => {
    const s = shell();
    await s.run("false", "", end);
    expect(s.finished).toHaveLength(1);
    expect(s.finished[0]).toMatchObject({ exitCode: code, state });
  });

  it("reads other kinds as nothing", () => {
    expect(parseMark("E;ls")).toBeNull();
    expect(parseMark("AB")).toBeNull();
    expect(parseMark("A;cl=m")).toEqual({ kind: "A" });
  });

  it("ignores a D without a running command, and a second C while one runs", async () => {
    const s = shell();
    await written(s.term, "\x1b]133;D;1\x07");
    expect(s.finished).toEqual([]);
    expect(s.tracker.integrated).toBe(true);
    await written(s.term, "\x1b]133;C\x07one\r\n\x1b]133;C\x07two\r\n\x1b]133;D;0\x07");
    expect(s.tracker.records).toHaveLength(1);
    expect(s.finished[0]?.text).toBe("one\ntwo\n");
  });

  it("records the label, folder, times and output of a command", async () => {
    const s = shell();
    s.tracker.cwd = "/srv";
    await s.run("  ls    -l\t/tmp  ", "a\r\nb\r\n", "D;0", [100, 2600]);
    const [record] = s.tracker.records;
    expect(record).toMatchObject({ id: 1, label: "ls -l /tmp", cwd: "/srv", startedAt: 100, finishedAt: 2600, text: "a\nb\n" });
  });

  it("closes a running command without a code at the next prompt, and ignores marks on the alternate screen", async () => {
    const s = shell();
    await written(s.term, "\x1b]133;C\x07");
    await written(s.term, "\x1b[?1049h\x1b]133;D;0\x07");
    expect(s.tracker.current).not.toBeNull();
    s.tracker.alternateScreen();
    await written(s.term, "\x1b[?1049l\x1b]133;A\x07");
    expect(s.finished).toEqual([]);
    expect(s.tracker.records[0]).toMatchObject({ state: "unknown", exitCode: null, partial: true });
  });

  it("drops a record once its end has scrolled out of the buffer", async () => {
    const s = shell();
    await s.run("seq", "1\r\n", "D;0");
    await s.run("true", "", "D;0");
    expect(s.tracker.records).toHaveLength(2);
    await written(s.term, "line\r\n".repeat(1100));
    await s.run("date", "", "D;0");
    expect(s.tracker.records.map((r) => r.label)).toEqual(["date"]);
  });
});

describe("output limits", () => {
  it("keeps each record's last 1,000,000 characters and at most 4,000,000 over all, dropping the oldest", async () => {
    const term = headless(1000, 10);
    term.options.scrollback = 6000;
    const tracker = new CommandTracker(term);
    term.parser.registerOscHandler(133, (data) => (tracker.handle(data, 0), true));
    const line = (c: string) => c.repeat(1000) + "\r\n";
    const run = (label: string, body: string) => written(term, `\x1b]133;A\x07\x1b]133;B\x07${label}\r\n\x1b]133;C\x07${body}\x1b]133;D;0\x07`);
    await run("big", line("a").repeat(1100) + "END");
    const [big] = tracker.records;
    expect(big.text.length).toBe(MAX_RECORD_TEXT);
    expect(big.text.endsWith("a\nEND")).toBe(true);
    expect(big.partial).toBe(true);
    // Three more of 0.9 M characters fit under 4 M with it; a fourth pushes "big" out.
    for (const label of ["r1", "r2", "r3"]) await run(label, line("b").repeat(900));
    expect(tracker.records.map((r) => r.label)).toEqual(["big", "r1", "r2", "r3"]);
    await run("r4", line("c").repeat(900));
    expect(tracker.records.map((r) => r.label)).toEqual(["r1", "r2", "r3", "r4"]);
    expect(tracker.records.reduce((n, r) => n + r.text.length, 0)).toBeLessThanOrEqual(MAX_TOTAL_TEXT);
    // Five million characters through a real emulator: slow on a loaded machine, not stuck.
  }, 60_000);
});

describe("command navigation", () => {
  it("moves between prompts and past the newest back to the bottom", async () => {
    const s = shell();
    for (let i = 0; i < 4; i++) await s.run(`echo ${i}`, `${i}\r\n`, "D;0");
    const lines = s.tracker.records.map((r) => r.prompt.line);
    expect(s.tracker.navigate("up")).toEqual({ line: lines[3] });
    expect(s.tracker.navigate("up")).toEqual({ line: lines[2] });
    expect(s.tracker.navigate("down")).toEqual({ line: lines[3] });
    expect(s.tracker.navigate("down")).toEqual({ bottom: true });
    expect(s.tracker.selected).toBeNull();
    // Scrolled to the top: Down takes the first prompt below the viewport's top line.
    s.term.scrollToTop();
    expect(s.tracker.navigate("down")).toEqual({ line: lines.find((l) => l > 0) });
  });

  it("has nothing to move through without records", () => {
    expect(shell().tracker.navigate("up")).toBeNull();
  });
});
