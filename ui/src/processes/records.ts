// The remote host tools' replies as the processes and services view reads them.

export interface ProbeInfo {
  backend: string;
  probe: string;
}

export interface ProcessEntry {
  pid: number;
  user: string;
  pcpu: number;
  pmem: number;
  etime: string;
  comm: string;
  args: string;
}

export interface ServiceEntry {
  name: string;
  description: string;
  state: string;
  kind: string;
  enabled: string;
}

export interface CronEntry {
  id: string;
  source: string;
  sourceFile: string | null;
  lineIndex: number | null;
  user: string | null;
  schedule: string;
  command: string;
  enabled: boolean;
}

export interface CronProbe {
  available: boolean;
  detail: string;
}

export interface CronList {
  probe: CronProbe;
  entries: CronEntry[];
  userRawLines: string[];
}

export type Tab = "processes" | "services" | "cron";
export const TABS: readonly Tab[] = ["processes", "services", "cron"];

// Below pid 10 the kernel's and init's own processes live; ending one may take the host down.
export const isSystemProcess = (pid: number) => pid < 10;

// Only the user's own crontab lines can be rewritten; system files are read-only here.
export const isEditableCron = (entry: CronEntry): entry is CronEntry & { lineIndex: number } =>
  entry.source === "user" && typeof entry.lineIndex === "number";
