"""A private sshd on 127.0.0.1 that the application finds as a saved host: the end-to-end
tests start it (through sshd_host.mjs) before the application, so the host is in config.json
and its key in the application's known_hosts when the window loads.

    python3 sshd_host.py --host-id ID [--name NAME] [--profile JSON] [--max-sessions N]
                         [--sshd-config LINE]... [--data-dir DIR] [--throwaway-login]
                         [--path PATH]

The data folder is the application's ($XDG_DATA_HOME/cn.brightfen.ombrel unless given).
With --throwaway-login the saved host logs in with the key as a throw-away local user (login
shell /bin/sh) instead of the current one; `user` in the first line names it. --path gives
the sessions that PATH (through the server's SetEnv), so a test can put fake tools first.
The first line on standard output is a JSON object {port, user, hostId, host}: `host` is the
saved-host entry written into config.json (the profile's keys override the entry's). Then one
request per line on standard input, one JSON line in reply:

    sessions             {"sessions": [pid, ...]}    the server's per-connection processes
    kill-sessions        {"killed": n}               SIGKILL to each of them, by pid
    stop-listener        {}                          new connections are refused; sessions live on
    start-listener       {}                          the server listens again on the same port
    add-user             {"user": name, "password": password}   a throw-away local account
    user-processes NAME  {"pids": [pid, ...]}        the processes running as that account
    forget-host ID       {}                          another saved host leaves config.json (one
                                                     the test made in the window; call it after
                                                     the application has quit)

A request that fails replies {"error": text}. When standard input closes (after the
application has quit), the host leaves config.json and known_hosts again, the accounts made
here are removed and the server stops; the server also stops when this process dies."""

import argparse
import json
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "integration"))

from sshd_peer import SshdPeer  # noqa: E402
from throwaway_user import ThrowawayUser  # noqa: E402

APP_ID = "cn.brightfen.ombrel"


def default_data_dir():
    base = os.environ.get("XDG_DATA_HOME") or os.path.join(os.path.expanduser("~"), ".local", "share")
    return os.path.join(base, APP_ID)


def write_atomically(path, text):
    folder = os.path.dirname(path)
    fd, temporary = tempfile.mkstemp(dir=folder, prefix=".sshd-host-")
    with os.fdopen(fd, "w") as f:
        f.write(text)
    os.replace(temporary, path)


def read_text(path):
    try:
        with open(path) as f:
            return f.read()
    except FileNotFoundError:
        return None


def save_host(data_dir, host, keep=True):
    """Puts `host` into config.json's saved hosts (or takes it out), replacing an entry with
    its id and keeping everything else of the document that earlier tests left there."""
    path = os.path.join(data_dir, "config.json")
    text = read_text(path)
    document = json.loads(text) if text is not None else {"version": 11}
    part = document.setdefault("hosts", {})
    hosts = [h for h in part.get("hosts", []) if h.get("id") != host["id"]]
    part["hosts"] = hosts + [host] if keep else hosts
    part.setdefault("localProfiles", [])
    write_atomically(path, json.dumps(document, ensure_ascii=False))


def known_hosts_line(peer):
    with open(peer.host_key + ".pub") as f:
        key_type, key = f.read().split()[:2]
    return "[127.0.0.1]:%d %s %s" % (peer.port, key_type, key)


def trust_host_key(data_dir, peer, keep=True):
    """Adds the server's key to the application's known_hosts, so no prompt interrupts (or
    takes it out again)."""
    path = os.path.join(data_dir, "known_hosts")
    ours = known_hosts_line(peer)
    lines = [line for line in (read_text(path) or "").splitlines() if line != ours]
    write_atomically(path, "".join(line + "\n" for line in lines + ([ours] if keep else [])))


def serve(peer, data_dir, requests, replies):
    users = {}
    try:
        for line in requests:
            words = line.split()
            if not words:
                continue
            try:
                reply = answer(peer, data_dir, users, words)
            except Exception as error:  # the test reads every failure as a reply
                reply = {"error": "%s: %s" % (type(error).__name__, error)}
            replies.write(json.dumps(reply) + "\n")
            replies.flush()
    finally:
        for user in users.values():
            user.close()


def answer(peer, data_dir, users, words):
    op, args = words[0], words[1:]
    if op == "sessions":
        return {"sessions": peer.sessions()}
    if op == "kill-sessions":
        return {"killed": peer.kill_sessions()}
    if op == "stop-listener":
        peer.stop_listener()
        return {}
    if op == "start-listener":
        peer.start()
        return {}
    if op == "add-user":
        user = ThrowawayUser()
        users[user.name] = user
        return {"user": user.name, "password": user.password}
    if op == "user-processes" and len(args) == 1 and args[0] in users:
        return {"pids": users[args[0]].processes()}
    if op == "forget-host" and len(args) == 1:
        save_host(data_dir, {"id": args[0]}, keep=False)
        return {}
    return {"error": "unknown request: " + " ".join(words)}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--host-id", required=True)
    parser.add_argument("--name")
    parser.add_argument("--profile", type=json.loads, default={})
    parser.add_argument("--max-sessions", type=int, default=20)
    parser.add_argument("--sshd-config", action="append", default=[])
    parser.add_argument("--data-dir", default=default_data_dir())
    parser.add_argument("--throwaway-login", action="store_true")
    parser.add_argument("--path")
    options = parser.parse_args()
    login = ThrowawayUser() if options.throwaway_login else None
    try:
        run(options, login)
    finally:
        if login:
            login.close()


def allow_key_login(peer):
    """Another local user reads the authorized keys with its own rights."""
    os.chmod(peer.dir, 0o755)
    os.chmod(os.path.join(peer.dir, "authorized_keys"), 0o644)


def run(options, login):
    os.makedirs(options.data_dir, mode=0o700, exist_ok=True)
    with SshdPeer(extra_config="\n".join(options.sshd_config),
                  max_sessions=options.max_sessions,
                  set_env={"PATH": options.path} if options.path else None) as peer:
        user = peer.user
        if login:
            allow_key_login(peer)
            user = login.name
        host = peer.host_profile(options.host_id, name=options.name or options.host_id,
                                 username=user, group="", tags=[], favorite=False,
                                 encoding="utf-8")
        host.update(options.profile)
        save_host(options.data_dir, host)
        trust_host_key(options.data_dir, peer)
        print(json.dumps({"port": peer.port, "user": user, "hostId": host["id"],
                          "host": host}), flush=True)
        try:
            serve(peer, options.data_dir, sys.stdin, sys.stdout)
        finally:
            # The application has quit by now: later tests start without this host.
            save_host(options.data_dir, host, keep=False)
            trust_host_key(options.data_dir, peer, keep=False)


if __name__ == "__main__":
    main()
