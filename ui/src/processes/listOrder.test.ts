import { describe, expect, it } from "vitest";

import { INITIAL_SORT, nextSort, shownCron, shownProcesses, shownServices } from "./listOrder";
import type { CronEntry, ProcessEntry, ServiceEntry } from "./records";

const proc = (pid: number, user: string, pcpu: number, comm: string, args = comm): ProcessEntry => ({ pid, user, pcpu, pmem: 0, etime: "01:00", comm, args });
const svc = (name: string, state: string, description = ""): ServiceEntry => ({ name, description, state, kind: "systemd", enabled: "enabled" });
const cron = (id: string, schedule: string, enabled: boolean, user: string | null, command = "x"): CronEntry => ({
  id,
  source: user ? "system" : "user",
  sourceFile: user ? "/etc/cron.d/backup" : null,
  lineIndex: user ? null : 0,
  user,
  schedule,
  command,
  enabled,
});

describe("list search and sort", () => {
  const processes = [proc(812, "www", 0.3, "nginx", "nginx: worker"), proc(9, "root", 12, "kthreadd"), proc(1204, "alice", 2.5, "sleep", "sleep 600")];

  it("sorts processes by CPU, busiest first, and numbers as numbers", () => {
    expect(shownProcesses(processes, "", INITIAL_SORT.processes).map((p) => p.pid)).toEqual([9, 1204, 812]);
    // As text "9" would follow "1204".
    expect(shownProcesses(processes, "", { key: "pid", direction: "asc" }).map((p) => p.pid)).toEqual([9, 812, 1204]);
    expect(shownProcesses(processes, "", { key: "user", direction: "asc" }).map((p) => p.user)).toEqual(["alice", "root", "www"]);
  });

  it("finds processes by pid, user, name or arguments, ignoring case", () => {
    const pids = (search: string) => shownProcesses(processes, search, INITIAL_SORT.processes).map((p) => p.pid);
    expect(pids("120")).toEqual([1204]);
    expect(pids("ALICE")).toEqual([1204]);
    expect(pids("worker")).toEqual([812]);
    expect(pids("600")).toEqual([1204]);
    expect(pids("nothing")).toEqual([]);
  });

  it("limits services to running ones before searching", () => {
    const services = [svc("ssh", "running", "OpenBSD Secure Shell"), svc("cron", "stopped"), svc("apache2", "running")];
    expect(shownServices(services, "", false, INITIAL_SORT.services).map((s) => s.name)).toEqual(["apache2", "cron", "ssh"]);
    expect(shownServices(services, "", true, INITIAL_SORT.services).map((s) => s.name)).toEqual(["apache2", "ssh"]);
    expect(shownServices(services, "secure", true, INITIAL_SORT.services).map((s) => s.name)).toEqual(["ssh"]);
    expect(shownServices(services, "stopped", true, INITIAL_SORT.services)).toEqual([]);
  });

  it("sorts cron entries by enabled as a number and a missing user as empty", () => {
    const entries = [cron("a", "@daily", true, "root"), cron("b", "*/5 * * * *", false, null), cron("c", "0 1 * * *", true, "backup")];
    const ids = (key: string, direction: "asc" | "desc" = "asc", search = "") => shownCron(entries, search, { key, direction }).map((c) => c.id);
    expect(ids("enabled")[0]).toBe("b");
    expect(ids("user")).toEqual(["b", "c", "a"]);
    expect(ids("schedule", "desc")).toEqual(ids("schedule").reverse());
    expect(ids("schedule", "asc", "cron.d")).toEqual(["a", "c"]);
  });

  it("flips the current key and starts another by the tab's direction", () => {
    expect(nextSort("processes", INITIAL_SORT.processes, "pcpu")).toEqual({ key: "pcpu", direction: "asc" });
    expect(nextSort("processes", INITIAL_SORT.processes, "user")).toEqual({ key: "user", direction: "desc" });
    expect(nextSort("services", INITIAL_SORT.services, "state")).toEqual({ key: "state", direction: "asc" });
    expect(nextSort("cron", INITIAL_SORT.cron, "schedule")).toEqual({ key: "schedule", direction: "desc" });
  });
});
