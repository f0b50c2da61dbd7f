// Rewrites of the user's crontab, line by line over the raw lines the listing returned; the
// result is saved whole. Each function returns the new list of lines.
import type { CronEntry } from "./records";

const SPECIAL_SCHEDULES = ["@reboot", "@daily", "@hourly", "@weekly", "@monthly", "@yearly", "@annually"];
const TIME_FIELD = /^[0-9*,/-]+$/;

// Five fields of digits and "*,/-", or one of the "@" words. Fields are split at blanks and
// tabs only: a line break inside would start a second crontab line, that is another job.
export function isValidSchedule(schedule: string): boolean {
  const text = schedule.trim();
  if (SPECIAL_SCHEDULES.includes(text)) return true;
  const fields = text.split(/[ \t]+/);
  return fields.length === 5 && fields.every((field) => TIME_FIELD.test(field));
}

export type CronFormError = "schedule" | "command" | "commandLineBreak";

export interface CronForm {
  schedule: string;
  command: string;
}

// The first thing wrong with a form, or null; a command spanning lines would run its second
// line as a job of its own.
export function cronFormError(form: CronForm): CronFormError | null {
  if (!isValidSchedule(form.schedule)) return "schedule";
  const command = form.command.trim();
  if (!command) return "command";
  if (/[\r\n]/.test(command)) return "commandLineBreak";
  return null;
}

const jobLine = (form: CronForm) => `${form.schedule.trim()} ${form.command.trim()}`;

// A disabled line loses its "#" and one blank after it; an enabled one is commented out.
export function toggledLines(lines: readonly string[], entry: CronEntry & { lineIndex: number }): string[] {
  return lines.map((line, i) => {
    if (i !== entry.lineIndex) return line;
    return entry.enabled ? `# ${line}` : line.replace(/^(\s*)#[ \t]?/, "$1");
  });
}

export const addedLines = (lines: readonly string[], form: CronForm): string[] => [...lines, jobLine(form)];

export function editedLines(lines: readonly string[], entry: CronEntry & { lineIndex: number }, form: CronForm): string[] {
  const line = entry.enabled ? jobLine(form) : `# ${jobLine(form)}`;
  return lines.map((old, i) => (i === entry.lineIndex ? line : old));
}

export const deletedLines = (lines: readonly string[], entry: CronEntry & { lineIndex: number }): string[] =>
  lines.filter((_, i) => i !== entry.lineIndex);

export const crontabContent = (lines: readonly string[]) => lines.join("\n");
