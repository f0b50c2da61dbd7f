import json
import os
import tempfile
import unittest

from headless import Headless
from keyring_peer import PrivateKeyring, StalledSecretService

SECRETS = ["s3cret-B", "s3cret-b", "口令-a", "legacy-s3cret", "fresh-s3cret", "stale-s3cret"]


def detail(reply):
    return reply["error"]["detail"]


class VaultOnSecretServiceTest(unittest.TestCase):
    def setUp(self):
        self.keyring = PrivateKeyring()
        self.addCleanup(self.keyring.stop)
        self.env = {"DBUS_SESSION_BUS_ADDRESS": self.keyring.address}

    def headless(self, home):
        h = Headless(home=home, env=self.env)
        self.addCleanup(h.__exit__)
        return h

    def assert_no_secret_outside_the_keyring(self, home, stderr):
        for secret in SECRETS:
            self.assertNotIn(secret.encode(), stderr)
        for folder, _, files in os.walk(home):
            for name in files:
                with open(os.path.join(folder, name), "rb") as f:
                    content = f.read()
                for secret in SECRETS:
                    self.assertNotIn(secret.encode(), content, os.path.join(folder, name))

    def test_commands_keep_one_item_and_move_planted_entries_into_it(self):
        home = tempfile.TemporaryDirectory(prefix="ombrel-it-")
        self.addCleanup(home.cleanup)
        h = self.headless(home.name)
        self.assertEqual(h.call("vault_list"), {"id": 1, "ok": []})
        self.assertEqual(h.call("vault_export")["ok"], {})
        self.assertIsNone(self.keyring.lookup("__vault__"), "reading must not create the item")

        self.keyring.store("legacy-1", "legacy-s3cret")
        self.keyring.store("p", "stale-s3cret")
        for entry_id, secret in [("b", "s3cret-b"), ("B", "s3cret-B"), ("a", "口令-a"), ("p", "fresh-s3cret")]:
            self.assertIsNone(h.call("vault_set", {"id": entry_id, "secret": secret})["ok"])
        self.assertIsNone(self.keyring.lookup("p"), "vault_set deletes the per-entry item")
        self.assertEqual(h.call("vault_list")["ok"], ["B", "a", "b", "p"])

        self.assertEqual(h.call("vault_get", {"id": "legacy-1"})["ok"], "legacy-s3cret")
        self.assertIsNone(self.keyring.lookup("legacy-1"), "the planted item is moved, not copied")
        self.assertEqual(h.call("vault_list")["ok"], ["B", "a", "b", "legacy-1", "p"])
        self.assertIsNone(h.call("vault_get", {"id": "nowhere"})["ok"])

        self.assertIsNone(h.call("vault_delete", {"id": "b"})["ok"])
        self.assertIsNone(h.call("vault_delete", {"id": "nowhere"})["ok"])
        exported = h.call("vault_export")["ok"]
        self.assertEqual(exported, {"B": "s3cret-B", "a": "口令-a", "legacy-1": "legacy-s3cret", "p": "fresh-s3cret"})
        self.assertEqual(json.loads(self.keyring.lookup("__vault__")), exported)

        self.assertIsNone(h.call("vault_import", {"entries": {}})["ok"])
        self.assertEqual(self.keyring.lookup("__vault__"), "{}")
        self.assertIsNone(h.call("vault_import", {"entries": exported})["ok"])
        status, _ = h.close()
        self.assertEqual(status, 0)
        stderr = h.stderr_text()

        # A new process has an empty cache and reads the same item back.
        again = self.headless(home.name)
        self.assertEqual(again.call("vault_export")["ok"], exported)
        again.close()
        self.assert_no_secret_outside_the_keyring(home.name, stderr + again.stderr_text())

    def test_the_vault_item_itself_is_no_entry(self):
        home = tempfile.TemporaryDirectory(prefix="ombrel-it-")
        self.addCleanup(home.cleanup)
        h = self.headless(home.name)
        self.assertIsNone(h.call("vault_set", {"id": "a", "secret": "s3cret-b"})["ok"])
        blob = self.keyring.lookup("__vault__")
        refused = "vault id rejected: `__vault__` is reserved for the vault item itself"
        for cmd, args in [("vault_delete", {"id": "__vault__"}), ("vault_get", {"id": "__vault__"}),
                          ("vault_set", {"id": "__vault__", "secret": "{}"}),
                          ("vault_import", {"entries": {"a": "x", "__vault__": "{}"}})]:
            self.assertEqual(detail(h.call(cmd, args)), refused, cmd)
        self.assertEqual(self.keyring.lookup("__vault__"), blob)
        self.assertEqual(h.call("vault_export")["ok"], {"a": "s3cret-b"})
        h.close()
        again = self.headless(home.name)
        self.assertEqual(again.call("vault_export")["ok"], {"a": "s3cret-b"})

    def test_a_corrupt_item_fails_every_command_until_it_is_replaced(self):
        self.keyring.store("__vault__", '{"a": "s3cret-b", ')
        with Headless(env=self.env) as h:
            calls = [("vault_list", None), ("vault_export", None), ("vault_get", {"id": "a"}),
                     ("vault_set", {"id": "x", "secret": "y"}), ("vault_delete", {"id": "a"}),
                     ("vault_import", {"entries": {}})]
            for cmd, args in calls:
                failure = detail(h.call(cmd, args))
                self.assertTrue(failure.startswith("vault blob parse failed: "), (cmd, failure))
                self.assertNotIn("s3cret", failure)
            self.assertEqual(self.keyring.lookup("__vault__"), '{"a": "s3cret-b", ')
            self.keyring.store("__vault__", '{"a": "s3cret-b"}')
            self.assertEqual(h.call("vault_list")["ok"], ["a"])

    def test_a_locked_keyring_fails_at_once(self):
        self.keyring.store("__vault__", '{"a": "s3cret-b"}')
        self.keyring.lock()
        with Headless(env=self.env) as h:
            for cmd, args in [("vault_list", None), ("vault_get", {"id": "a"}), ("vault_set", {"id": "a", "secret": "b"})]:
                self.assertEqual(detail(h.call(cmd, args, timeout=30)),
                                 "keyring get failed: the keyring holding the item is locked")


class VaultWithoutSecretServiceTest(unittest.TestCase):
    def test_every_command_fails_at_once_with_the_keyring_error(self):
        with tempfile.TemporaryDirectory() as nowhere:
            env = {"DBUS_SESSION_BUS_ADDRESS": "unix:path=" + os.path.join(nowhere, "no-bus")}
            with Headless(env=env) as h:
                calls = [("vault_list", None), ("vault_export", None), ("vault_get", {"id": "a"}),
                         ("vault_set", {"id": "a", "secret": "s3cret-b"}), ("vault_delete", {"id": "a"}),
                         ("vault_import", {"entries": {"a": "s3cret-b"}})]
                for cmd, args in calls:
                    failure = detail(h.call(cmd, args, timeout=30))
                    self.assertTrue(failure.startswith("keyring get failed: "), (cmd, failure))
                status, _ = h.close()
                self.assertEqual(status, 0)
                self.assertEqual(h.stderr_text(), b"")
                self.assertFalse(os.path.exists(os.path.join(h.data_dir, "config.json")))


    def test_a_service_that_never_answers_is_given_up_after_the_time_limit(self):
        bus = StalledSecretService()
        self.addCleanup(bus.stop)
        # 5 s scaled to 100 ms.
        with Headless("--time-scale=0.02", env={"DBUS_SESSION_BUS_ADDRESS": bus.address}) as h:
            self.assertEqual(detail(h.call("vault_list", timeout=30)),
                             "keyring get failed: no answer from the Secret Service within 100 ms")
            self.assertEqual(detail(h.call("vault_get", {"id": "a"}, timeout=30)),
                             "keyring get failed: no answer from the Secret Service within 100 ms")


if __name__ == "__main__":
    unittest.main()
