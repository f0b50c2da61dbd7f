// gnome-keyring's secret component on the test's session bus, its login keyring created and
// unlocked with a test password, so the application's vault has a Secret Service to talk to.
// Start it before the application; close() ends it by its pid.
import { execFile, spawn } from "node:child_process";
import { promisify } from "node:util";

const run = promisify(execFile);
const SECRETS_NAME = "org.freedesktop.secrets";

async function busNames() {
  const { stdout } = await run("dbus-send", ["--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.ListNames"], { timeout: 10_000 });
  return stdout;
}

// A daemon the bus started on demand earlier in the run (locked, without our keyring) is
// replaced; the keyring is ready once an item can be stored in it.
export async function startKeyring(limitMs = 30_000) {
  const daemon = spawn("gnome-keyring-daemon", ["--replace", "--foreground", "--unlock", "--components=secrets"], { stdio: ["pipe", "ignore", "ignore"] });
  daemon.stdin.end("testpw");
  const exited = new Promise((resolve) => daemon.once("exit", resolve));
  const close = async () => {
    if (daemon.exitCode === null && daemon.signalCode === null) daemon.kill("SIGTERM");
    await exited;
  };
  const deadline = Date.now() + limitMs;
  while (!(await busNames()).includes(SECRETS_NAME) || !(await storesAnItem())) {
    if (daemon.exitCode !== null || Date.now() > deadline) {
      await close();
      throw new Error(`the secret service did not become usable (daemon exit ${daemon.exitCode})`);
    }
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
  return { close };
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
