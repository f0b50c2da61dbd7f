// gnome-keyring's secret component on the test's session bus, its login keyring created and
// unlocked with a test password, so the application's vault has a Secret Service to talk to.
// Start it before the application; close() ends it by its pid.
import { execFile, spawn } from "node:child_process";
import { promisify } from "node:util";

const run = promisify(execFile);
const SECRETS_NAME = "org.freedesktop.secrets";

// The process that owns the service's name on the bus, or undefined while nobody does.
async function serviceOwnerPid() {
  const args = ["--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.GetConnectionUnixProcessID", `string:${SECRETS_NAME}`];
  try {
    const { stdout } = await run("dbus-send", args, { timeout: 10_000 });
    return Number(/uint32 (\d+)/.exec(stdout)?.[1]);
  } catch {
    return undefined;
  }
}

function startDaemon() {
  const daemon = spawn("gnome-keyring-daemon", ["--replace", "--foreground", "--unlock", "--components=secrets"], { stdio: ["pipe", "ignore", "ignore"] });
  daemon.stdin.end("testpw");
  const exited = new Promise((resolve) => daemon.once("exit", resolve));
  const close = async () => {
    if (daemon.exitCode === null && daemon.signalCode === null) daemon.kill("SIGTERM");
    await exited;
  };
  return { daemon, close };
}

// A daemon the bus started on demand earlier in the run (locked, without our keyring) is
// replaced. While ours takes over, the name is free for a moment, and a request then has the
// bus start another locked one, which can win the name: the keyring is ready only once our
// own daemon owns the name and an item can be stored in it. A daemon of ours that lost the
// name, or did not get it within a few seconds, is ended and started again.
export async function startKeyring(limitMs = 30_000) {
  const RETRY_AFTER_MS = 5_000;
  let started = startDaemon();
  let startedAt = Date.now();
  const deadline = startedAt + limitMs;
  const ours = async () => (await serviceOwnerPid()) === started.daemon.pid;
  while (!(await ours()) || !(await storesAnItem()) || !(await ours())) {
    if (Date.now() > deadline) {
      await started.close();
      throw new Error(`the secret service did not become usable (owner ${await serviceOwnerPid()}, ours ${started.daemon.pid}, exit ${started.daemon.exitCode})`);
    }
    if (started.daemon.exitCode !== null || Date.now() - startedAt > RETRY_AFTER_MS) {
      await started.close();
      started = startDaemon();
      startedAt = Date.now();
    }
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
  return { close: () => started.close() };
}

function storesAnItem() {
  return new Promise((resolve) => {
    const store = spawn("secret-tool", ["store", "--label=e2e probe", "service", "ombrel-e2e", "account", "probe"], { stdio: ["pipe", "ignore", "ignore"] });
    const timer = setTimeout(() => store.kill("SIGKILL"), 10_000);
    store.once("exit", (code) => {
      clearTimeout(timer);
      resolve(code === 0);
    });
    store.stdin.end("probe");
  });
}
