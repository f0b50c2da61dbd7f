"""Private Secret Service peers for tests: a session bus of our own, and on it either
gnome-keyring's secret component (its login keyring created and unlocked with a test password)
or a service that takes the name and never answers. Everything lives in a temporary folder and
every process is stopped by its pid."""

import os
import subprocess
import tempfile
import time

TEST_PASSWORD = b"testpw"
SECRETS_NAME = "org.freedesktop.secrets"

# Owns the service name, then sleeps without ever reading a message.
STALLED_SERVICE = """
import time, dbus
dbus.SessionBus().request_name("%s")
print("ready", flush=True)
time.sleep(600)
""" % SECRETS_NAME


def _stop(proc):
    if proc is None or proc.poll() is not None:
        return
    proc.terminate()
    try:
        proc.wait(timeout=5)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


class PrivateBus:
    def __init__(self):
        self._tmp = tempfile.TemporaryDirectory(prefix="ombrel-keyring-")
        self._services = []
        root = self._tmp.name
        runtime = os.path.join(root, "run")
        os.mkdir(runtime, 0o700)
        # Services the bus starts on demand inherit this environment: keep them in our folder
        # and away from any display.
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
        address = self._bus.stdout.readline().decode().strip()
        if not address:
            self.stop()
            raise RuntimeError("dbus-daemon printed no address")
        env["DBUS_SESSION_BUS_ADDRESS"] = address
        self.env = env
        self.address = address

    def start(self, argv, **kwargs):
        """Starts a process on this bus; it is stopped with the bus."""
        proc = subprocess.Popen(argv, env=self.env, **kwargs)
        self._services.append(proc)
        return proc

    def stop(self):
        for proc in reversed(self._services):
            _stop(proc)
            for stream in (proc.stdin, proc.stdout):
                if stream and not stream.closed:
                    stream.close()
        _stop(self._bus)
        self._bus.stdout.close()
        self._tmp.cleanup()


class PrivateKeyring(PrivateBus):
    def __init__(self):
        super().__init__()
        try:
            self._keyring = self.start(
                ["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
                stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self._keyring.stdin.write(TEST_PASSWORD)
            self._keyring.stdin.close()
            self._wait_for_service()
        except BaseException:
            self.stop()
            raise

    def _wait_for_service(self, limit=10):
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            names = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                    "/org/freedesktop/DBus", "org.freedesktop.DBus.ListNames"],
                                   env=self.env, capture_output=True, text=True, timeout=10).stdout
            if SECRETS_NAME in names:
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
        subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=" + SECRETS_NAME,
                        "/org/freedesktop/secrets", "org.freedesktop.Secret.Service.Lock",
                        "array:objpath:/org/freedesktop/secrets/collection/login"],
                       env=self.env, check=True, capture_output=True, timeout=10)


class StalledSecretService(PrivateBus):
    def __init__(self):
        super().__init__()
        try:
            # Debian's own interpreter, which has python3-dbus (scripts/setup.sh installs it).
            proc = self.start(["/usr/bin/python3", "-c", STALLED_SERVICE], stdout=subprocess.PIPE)
            if proc.stdout.readline().strip() != b"ready":
                raise RuntimeError("the stalled service did not start")
        except BaseException:
            self.stop()
            raise
