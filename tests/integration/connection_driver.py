"""Driving the connection commands through ombrel-headless: requests whose replies may come
after events, and the settings document that lists saved hosts."""

import time


def settings_document(hosts, tunnels=None):
    document = {"hosts": {"hosts": hosts}}
    if tunnels is not None:
        document["settings"] = {"pluginSettings": {"ombrel-tunnels": {"tunnels": tunnels}}}
    return document


class Driver:
    """Requests whose replies may come after events; events are collected as they pass."""

    def __init__(self, headless):
        self.h = headless
        self.events = []

    def send(self, cmd, args=None):
        return self.h.send(cmd, args)

    def reply(self, request_id, timeout=30, on_event=None):
        while True:
            line = self.h.next_line(timeout)
            if "event" in line:
                line["_t"] = time.monotonic()
                self.events.append(line)
                if on_event:
                    on_event(line)
                continue
            if line.get("id") == request_id:
                return line

    def call(self, cmd, args=None, timeout=30, on_event=None):
        return self.reply(self.send(cmd, args), timeout, on_event)

    def accept_host_keys(self, line):
        if line["event"] == "connections://host-key":
            self.send("ssh_host_key_decide",
                      {"progressKey": line["payload"]["requestKey"], "accepted": True})

    def file_session(self, host, timeout=60):
        """Makes `host` the only saved host and opens its file session, accepting its key:
        the session id, or AssertionError with the reply."""
        self.call("connections_initialize", {"config": settings_document([host])})
        ensured = self.call("connection_ensure", {"host": host, "owner": "file"},
                            on_event=self.accept_host_keys, timeout=timeout)
        if "ok" not in ensured:
            raise AssertionError("connection_ensure: %r" % ensured)
        return ensured["ok"]

    def wait_event(self, predicate, timeout=30):
        for line in self.events:
            if predicate(line):
                return line
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            line = self.h.next_line(max(0.1, deadline - time.monotonic()))
            if "event" in line:
                line["_t"] = time.monotonic()
                self.events.append(line)
                if predicate(line):
                    return line
        raise AssertionError("no such event within %s s" % timeout)

    def snapshots(self, host_id):
        return [dict(e["payload"], _t=e["_t"]) for e in self.events
                if e["event"] == "connections://changed" and e["payload"]["hostId"] == host_id]
