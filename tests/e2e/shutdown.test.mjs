// Quitting the application ends what its terminals started: no shell of a terminal, and no
// job such a shell put in the background, outlives the process.
import assert from "node:assert/strict";
import { mkdtemp, readFile, rm } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { test } from "node:test";

import { invoke, quit, startApp } from "./support.mjs";

// Ended: no such process, or a zombie its new parent has not reaped yet.
async function ended(pid) {
  try {
    const stat = await readFile(`/proc/${pid}/stat`, "utf8");
    return stat.slice(stat.lastIndexOf(")") + 2).startsWith("Z");
  } catch {
    return true;
  }
}

async function waitForPids(file) {
  for (let i = 0; i < 150; i++) {
    const text = await readFile(file, "utf8").catch(() => "");
    const pids = text.trim().split(/\s+/).filter(Boolean).map(Number);
    if (pids.length === 2) return pids;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error(`the terminal never wrote ${file}`);
}

test("quitting ends every terminal's shell and background jobs", async () => {
  const dir = await mkdtemp(path.join(os.tmpdir(), "ombrel-shutdown-"));
  const pids = [];
  // Ours to end if the test fails: all of them until the quit, then only the survivors.
  let leftovers = pids;
  let driver;
  try {
    driver = await startApp();
    for (const name of ["one", "two"]) {
      const file = path.join(dir, name);
      const created = await invoke(driver, "pty_create", {
        // Deaf to the hangup the terminal's end sends, as a nohup job is: only a kill ends them.
        shell: `/bin/sh -c 'trap "" HUP; sleep 1000 & echo $$ $! > ${file}; wait'`,
        cols: 80,
        rows: 24,
        env: [],
      });
      assert.equal(typeof created.ok, "string", JSON.stringify(created));
      pids.push(...(await waitForPids(file)));
    }
    for (const pid of pids) assert.equal(await ended(pid), false, `process ${pid} runs before the quit`);

    // Ending the session closes the view, which ends the application the way its quit does.
    await quit(driver);
    driver = undefined;

    const survivors = [];
    for (const pid of pids) if (!(await ended(pid))) survivors.push(pid);
    leftovers = survivors;
    assert.deepEqual(survivors, [], "processes of the terminals outlived the application");
  } finally {
    if (driver) await quit(driver);
    for (const pid of leftovers) {
      try {
        process.kill(pid, "SIGKILL");
      } catch {
        // Already gone, as it should be.
      }
    }
    await rm(dir, { recursive: true, force: true });
  }
});
