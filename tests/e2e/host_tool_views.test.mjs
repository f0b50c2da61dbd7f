// The host tool views in the real window, against a private sshd on 127.0.0.1 that lets a
// throw-away local user in: the processes view lists the host's processes and ends that
// user's `sleep` after the danger question; a job added on the cron tab and deleted again is
// seen in and gone from the user's `crontab -l`; a pinned host's resource card shows CPU and
// memory and goes away when the host goes offline; the services tab lists what a fake
// `systemctl` first on the sessions' PATH prints, and its stop reaches that fake as the two
// arguments "stop" and the unit's name.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { chmod, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { Key } from "selenium-webdriver";

import { answerModal, bodyHas, click, clickFound, element, gone, openHost, openView, run, typeInto } from "./editor_support.mjs";
import { startSshdHost } from "./sshd_host.mjs";
import { quit, screenshot, startApp } from "./support.mjs";

const HOST_ID = "e2e-host-tools";
const JOB = "echo e2e-cron-$((6*7))";
const SYSTEM_PATH = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";

// Answers the init probe and the two listings; records the arguments of anything else.
const systemctlFake = (record) =>
  [
    "#!/bin/sh",
    'case " $* " in',
    '  *" is-system-running "*) echo running ;;',
    "  *\" list-units \"*) printf '%s\\n' '  e2e-demo.service loaded active running Demo service of the e2e run' ;;",
    "  *\" list-unit-files \"*) printf '%s\\n' 'e2e-demo.service enabled enabled' ;;",
    `  *) for a in "$@"; do printf '%s\\n' "$a"; done >> ${record} ;;`,
    "esac",
    "",
  ].join("\n");

const userCrontab = (user) => run("crontab", ["-l", "-u", user]).then(
  (result) => result.stdout,
  () => "",
);

async function waitForCrontab(user, predicate) {
  const deadline = Date.now() + 30_000;
  let text = "";
  while (Date.now() < deadline) {
    if (predicate((text = await userCrontab(user)))) return text;
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
  throw new Error(`crontab of ${user} never matched; last seen:\n${text}`);
}

// The host under test in the view's selector, with its file session asked for.
async function selectHost(driver) {
  await element(driver, "document.querySelector('.process-services-view select[name=\"host\"]')");
  const current = await driver.executeScript("return document.querySelector('.process-services-view select[name=\"host\"]').value");
  if (current !== HOST_ID) await click(driver, `.process-services-view select[name="host"] option[value="${HOST_ID}"]`);
  else if (await driver.executeScript("return !!document.querySelector('.process-services-view [data-action=\"connect\"]')")) {
    await click(driver, '.process-services-view [data-action="connect"]');
  }
  await element(driver, "document.querySelector('.proc-status[data-probe=\"ok\"]')", 60_000);
}

const rowMenu = (driver, key) => click(driver, `.process-services-view [data-row-key="${key}"] .proc-row-menu`);

describe("host tool views", () => {
  let sshd;
  let driver;
  let sleeper;
  let fakes;
  before(async () => {
    fakes = await mkdtemp(path.join(tmpdir(), "ombrel-e2e-fakes-"));
    await chmod(fakes, 0o755);
    sshd = await startSshdHost({ hostId: HOST_ID, name: "tools host", throwawayLogin: true, path: `${fakes}:${SYSTEM_PATH}` });
    driver = await startApp();
    await driver.wait(() => driver.executeScript("return !document.getElementById('splash')"), 60_000);
  });
  after(async () => {
    await quit(driver);
    sleeper?.kill("SIGKILL");
    await run("crontab", ["-r", "-u", sshd.user]).catch(() => {});
    await sshd?.close();
    await rm(fakes, { recursive: true, force: true });
  });

  test("the processes view ends the user's sleep through the row menu", async () => {
    const uid = Number((await run("id", ["-u", sshd.user])).stdout);
    const gid = Number((await run("id", ["-g", sshd.user])).stdout);
    sleeper = spawn("sleep", ["600"], { uid, gid, stdio: "ignore" });
    const ended = new Promise((resolve) => sleeper.once("exit", (code, signal) => resolve(signal)));
    const pid = sleeper.pid;

    await openView(driver, "process-services");
    await selectHost(driver);
    // Every process of the machine is listed, the sshd under test among them.
    await element(driver, "[...document.querySelectorAll('.process-services-view .cell-comm')].some((c) => c.textContent.includes('sshd'))", 30_000);
    await typeInto(driver, ".proc-search", String(pid));
    await element(driver, `document.querySelector('[data-row-key="${pid}"]')`, 30_000);
    await screenshot(driver, "processes-view.png");
    await rowMenu(driver, pid);
    await click(driver, '.popup-menu [data-action="kill"]');
    await element(driver, "document.querySelector('.modal .modal-buttons button.danger')");
    assert.equal(await driver.executeScript("return document.querySelector('.modal-title').textContent"), `确定结束进程 ${pid}？`);
    await answerModal(driver, "确定");
    assert.equal(await ended, "SIGTERM");
    await bodyHas(driver, `进程 ${pid} 已结束（TERM pid ${pid}）`, 30_000);
    sleeper = null;
  });

  test("a job added on the cron tab and deleted again reaches the user's crontab", async () => {
    await openView(driver, "process-services");
    await selectHost(driver);
    await click(driver, '.process-services-view [data-tab="cron"]');
    await click(driver, '.process-services-view [data-action="add-cron"]');
    await typeInto(driver, '.cron-form input[name="schedule"]', "@daily");
    await typeInto(driver, '.cron-form textarea[name="command"]', JOB);
    await click(driver, '.cron-form [data-action="save-cron"]');
    await waitForCrontab(sshd.user, (text) => text.split("\n").includes(`@daily ${JOB}`));
    await element(driver, `[...document.querySelectorAll('.process-services-view .cell-command')].some((c) => c.textContent === ${JSON.stringify(JOB)})`, 30_000);
    await screenshot(driver, "cron-tab.png");

    const key = await element(driver, `[...document.querySelectorAll('.process-services-view [data-row-key^="user:"]')].find((r) => r.querySelector('.cell-command')?.textContent === ${JSON.stringify(JOB)})?.dataset.rowKey`);
    await rowMenu(driver, key);
    await click(driver, '.popup-menu [data-action="delete"]');
    await answerModal(driver, "确定");
    await waitForCrontab(sshd.user, (text) => !text.includes(JOB));
    await gone(driver, `[...document.querySelectorAll('.process-services-view .cell-command')].some((c) => c.textContent === ${JSON.stringify(JOB)})`, 30_000);
  });

  test("the services tab lists the fake systemctl's units and stops one through it", async () => {
    const record = path.join(fakes, "record");
    await writeFile(record, "");
    await chmod(record, 0o666);
    await writeFile(path.join(fakes, "systemctl"), systemctlFake(record), { mode: 0o755 });
    try {
      await openView(driver, "process-services");
      await selectHost(driver);
      await click(driver, '.process-services-view [data-tab="services"]');
      await element(driver, "document.querySelector('.process-services-view [data-row-key=\"e2e-demo.service\"] .state-running')", 30_000);
      await element(driver, "document.querySelector('.proc-probe')?.textContent === 'systemctl is-system-running \u2192 running'");
      await rowMenu(driver, "e2e-demo.service");
      await click(driver, '.popup-menu [data-action="stop"]');
      await element(driver, "document.querySelector('.modal .modal-buttons button.danger')");
      await answerModal(driver, "确定");
      await bodyHas(driver, "e2e-demo.service 已停止（已通过 systemd 操作）", 30_000);
      assert.deepEqual((await readFile(record, "utf8")).split("\n").filter(Boolean), ["stop", "e2e-demo.service"]);
    } finally {
      await rm(path.join(fakes, "systemctl"), { force: true });
    }
  });

  test("a pinned host's card shows CPU and memory and goes when the host goes offline", async () => {
    await openView(driver, "connections");
    const card = `.connection-center .host-card[data-host-id="${HOST_ID}"]`;
    await openHost(driver, HOST_ID);
    await openView(driver, "connections");
    await clickFound(driver, `(() => { const pin = document.querySelector('${card} .host-pin'); return pin && !pin.disabled ? pin : null; })()`, 60_000);
    await element(driver, `document.querySelector('${card} .host-pin.on')`);
    await driver.actions().sendKeys(Key.ESCAPE).perform();

    const meters = `[...document.querySelectorAll('.monitor-card[data-host-id="${HOST_ID}"] .monitor-meter-text')].map((e) => e.textContent)`;
    // CPU needs two probes; memory comes with the first.
    const [cpu, memory] = await element(driver, `(() => { const m = ${meters}; return m.length >= 2 && /^\\d+(\\.\\d)?%$/.test(m[0]) && /% · /.test(m[1]) ? m : null; })()`, 60_000);
    assert.match(cpu, /%$/);
    assert.match(memory, /^\d+(\.\d)?% · [\d.]+ [KMGT]?B \/ [\d.]+ [KMGT]?B$/);
    await screenshot(driver, "monitor-card.png");

    await sshd.request("stop-listener");
    await sshd.request("kill-sessions");
    await gone(driver, `document.querySelector('.monitor-card[data-host-id="${HOST_ID}"]')`, 120_000);
    await sshd.request("start-listener");
  });
});
