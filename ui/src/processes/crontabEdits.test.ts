import { describe, expect, it } from "vitest";

import { addedLines, crontabContent, cronFormError, deletedLines, editedLines, isValidSchedule, toggledLines } from "./crontabEdits";
import type { CronEntry } from "./records";

const userEntry = (lineIndex: number, enabled: boolean): CronEntry & { lineIndex: number } => ({
  id: `user:${lineIndex}`,
  source: "user",
  sourceFile: null,
  lineIndex,
  user: null,
  schedule: "*/5 * * * *",
  command: "backup.sh",
  enabled,
});

describe("the schedule check", () => {
  it.each([
    ["@daily", true],
    ["  @reboot  ", true],
    ["@annually", true],
    ["*/5 * * * *", true],
    ["0,30 8-18 * * 1-5", true],
    ["0\t1 * * *", true],
    ["* * * *", false],
    ["* * * * * *", false],
    ["@midnight", false],
    ["@DAILY", false],
    ["0 1 * * MON", false],
    ["", false],
    // A line break would end the job's line and start another job.
    ["* * * *\n*", false],
    ["@daily\nrm -rf ~", false],
  ])("%j is %s", (schedule, valid) => {
    expect(isValidSchedule(schedule)).toBe(valid);
  });

  it("refuses a form that would not make one crontab line", () => {
    expect(cronFormError({ schedule: "@daily", command: " job.sh " })).toBeNull();
    expect(cronFormError({ schedule: "* * * *", command: "job.sh" })).toBe("schedule");
    expect(cronFormError({ schedule: "@daily", command: "   " })).toBe("command");
    expect(cronFormError({ schedule: "@daily", command: "job.sh\n* * * * * evil.sh" })).toBe("commandLineBreak");
    expect(cronFormError({ schedule: "@daily", command: "job.sh\r\nx" })).toBe("commandLineBreak");
    // Trailing line ends are trimmed away and never reach the crontab.
    expect(cronFormError({ schedule: "@daily\n", command: "job.sh\n" })).toBeNull();
  });
});

describe("crontab line rewrites", () => {
  const lines = ["MAILTO=me", "*/5 * * * * backup.sh", "#  */5 * * * * old.sh", "# plain comment"];

  it("comments an enabled line out and takes exactly one blank away when enabling again", () => {
    const disabled = toggledLines(lines, userEntry(1, true));
    expect(disabled[1]).toBe("# */5 * * * * backup.sh");
    expect(toggledLines(disabled, userEntry(1, false))[1]).toBe("*/5 * * * * backup.sh");
    expect(toggledLines(lines, userEntry(2, false))[2]).toBe(" */5 * * * * old.sh");
    expect(toggledLines(lines, userEntry(1, true)).filter((l, i) => l !== lines[i])).toHaveLength(1);
  });

  it("appends, edits in place keeping the disabled mark, and deletes by line index", () => {
    expect(addedLines(lines, { schedule: " @daily ", command: " echo hi " }).at(-1)).toBe("@daily echo hi");
    expect(editedLines(lines, userEntry(1, true), { schedule: "0 1 * * *", command: "a.sh" })[1]).toBe("0 1 * * * a.sh");
    expect(editedLines(lines, userEntry(2, false), { schedule: "0 1 * * *", command: "a.sh" })[2]).toBe("# 0 1 * * * a.sh");
    expect(deletedLines(lines, userEntry(1, true))).toEqual(["MAILTO=me", "#  */5 * * * * old.sh", "# plain comment"]);
    expect(crontabContent(["a", "b"])).toBe("a\nb");
  });
});
