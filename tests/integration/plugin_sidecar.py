#!/usr/bin/env python3
"""A plugin sidecar for the tests, speaking JSON-RPC 2.0 one line at a time. Methods:
echo (result: the params), slow {ms} (replies after ms), fail {error} (replies with that
"error" member), raw {lines} (writes the lines as they are, then replies true), hold {tag}
(replies with the tag at the next release), release (replies to the held calls in reverse
order, then to itself), stderr {text}, exit {code}, deaf (replies with its pid, then stops reading its input for good)."""

import json
import os
import sys
import threading
import time

write_lock = threading.Lock()
held = []


def send(obj_or_line):
    line = obj_or_line if isinstance(obj_or_line, str) else json.dumps(obj_or_line)
    with write_lock:
        sys.stdout.write(line + "\n")
        sys.stdout.flush()


def reply_later(request_id, ms):
    time.sleep(ms / 1000)
    send({"id": request_id, "result": "slept"})


for raw in sys.stdin:
    request = json.loads(raw)
    rid, method, params = request["id"], request["method"], request["params"]
    if method == "echo":
        send({"jsonrpc": "2.0", "id": rid, "result": {"params": params, "line": raw.rstrip("\n")}})
    elif method == "slow":
        threading.Thread(target=reply_later, args=(rid, params["ms"]), daemon=True).start()
    elif method == "fail":
        send({"id": rid, "error": params["error"]})
    elif method == "raw":
        for line in params["lines"]:
            send(line)
        send({"id": rid, "result": True})
    elif method == "hold":
        held.append((rid, params.get("tag")))
    elif method == "release":
        for held_id, tag in reversed(held):
            send({"id": held_id, "result": tag})
        held.clear()
        send({"id": rid, "result": "released"})
    elif method == "stderr":
        sys.stderr.write(params["text"] + "\n")
        sys.stderr.flush()
        send({"id": rid, "result": None})
    elif method == "exit":
        sys.exit(params["code"])
    elif method == "deaf":
        send({"id": rid, "result": os.getpid()})
        time.sleep(3600)
