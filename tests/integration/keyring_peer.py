"""A private Secret Service for tests: a session bus of our own with gnome-keyring's secret
component, its login keyring created and unlocked with a test password. Everything lives in a
temporary folder and both processes are stopped by their pids."""

import os
import subprocess
import tempfile
import time

TEST_PASSWORD = b"testpw"


class PrivateKeyring:
    def __init__(self):
        self._tmp = tempfile.TemporaryDirectory(prefix="ombrel-keyring-")
        root = self._tmp.name
        runtime = os.path.join(root, "run")
        os.mkdir(runtime, 0o700)
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env.update({
            "HOME": root,
            "XDG_RUNTIME_DIR": runtime,
            "XDG_DATA_HOME": os.path.join(root, "data"),
            "XDG_CONFIG_HOME": os.path.join(root, "config"),
            "XDG_CACHE_HOME": os.path.join(root, "cache"),
        })
        self._bus = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1",
             "--address=unix:path=" + os.path.join(runtime, "bus")],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
        self._keyring = None
        try:
            address = self._bus.stdout.readline().decode().strip()
            if not address:
                raise RuntimeError("dbus-daemon printed no address")
            env["DBUS_SESSION_BUS_ADDRESS"] = address
            self.env = env
            self._keyring = subprocess.Popen(
                ["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
                stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
            self._keyring.stdin.write(TEST_PASSWORD)
            self._keyring.stdin.close()
            self._wait_for_service()
        except BaseException:
            self.stop()
            raise

    def _wait_for_service(self, limit=10):
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            names = subprocess.run(["busctl", "--user", "list", "--acquired"], env=self.env,
                                   capture_output=True, text=True).stdout
            if "org.freedesktop.secrets" in names:
                return
            if self._keyring.poll() is not None:
                raise RuntimeError("gnome-keyring-daemon exited with %s" % self._keyring.returncode)
            time.sleep(0.05)
        raise RuntimeError("the secret service did not appear on the bus")

    def store(self, account, secret):
        """Plants an item (service "ombrel") the way other tools write one."""
        subprocess.run(["secret-tool", "store", "--label=planted", "service", "ombrel", "account", account],
                       input=secret.encode(), env=self.env, check=True, timeout=10)

    def lookup(self, account):
        """The item's secret, or None when there is none."""
        found = subprocess.run(["secret-tool", "lookup", "service", "ombrel", "account", account],
                               env=self.env, capture_output=True, timeout=10)
        return found.stdout.decode() if found.returncode == 0 else None

    def lock(self):
        subprocess.run(["busctl", "--user", "call", "org.freedesktop.secrets", "/org/freedesktop/secrets",
                        "org.freedesktop.Secret.Service", "Lock", "ao", "1",
                        "/org/freedesktop/secrets/collection/login"],
                       env=self.env, check=True, capture_output=True, timeout=10)

    def stop(self):
        for proc in (self._keyring, self._bus):
            if proc is None or proc.poll() is not None:
                continue
            proc.terminate()
            try:
                proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        if self._bus.stdout:
            self._bus.stdout.close()
        self._tmp.cleanup()
