"""A private sshd whose SFTP is chrooted into a scratch folder (the jail), for tests that ask
for the file-system root to be deleted: should a guard be missing, only the jail goes."""

import os
import shutil
import tempfile

from sshd_peer import SshdPeer


def chrooted_sftp_peer(test):
    """(jail, peer), both removed when `test` ends; skips `test` without root. sshd wants the
    chroot and every folder above it owned by root and writable by nobody else: /tmp (1777)
    will not do."""
    parent = "/run" if os.access("/run", os.W_OK) else None
    if os.geteuid() != 0 or parent is None:
        test.skipTest("a chroot needs root and a root-owned folder")
    jail = tempfile.mkdtemp(prefix="ombrel-chroot-", dir=parent)
    test.addCleanup(shutil.rmtree, jail, True)
    os.chmod(jail, 0o755)
    peer = SshdPeer(extra_config="ChrootDirectory %s\nForceCommand internal-sftp" % jail)
    test.addCleanup(peer.close)
    return jail, peer


def assert_inside_the_jail(test, driver, session_id, names):
    """The server's "/" lists exactly `names`: the session is confined to the jail, so a
    removal of "/" cannot reach the machine's own root."""
    listed = driver.call("sftp_list", {"sessionId": session_id, "path": "/"})
    test.assertEqual(sorted(e["name"] for e in listed["ok"]), sorted(names))
