"""Serves files over HTTPS on 127.0.0.1 for an end-to-end test, with a throw-away CA
(tests/support/https_peer.py) and CORS headers for the application's page. Usage:
https_files.py '<json {"files": {url path: local file}, "statuses": {url path: code}}>'.
In every file, "{{base}}" stands for the server's own address (a catalog names its packages).
Prints one JSON line {"base": address, "ca": CA file} and serves until its standard input
closes; each request's path goes to standard error."""

import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from https_peer import HttpsPeer  # noqa: E402


def main():
    spec = json.loads(sys.argv[1])
    with HttpsPeer() as peer:
        peer.headers["Access-Control-Allow-Origin"] = "*"
        for path, local in spec.get("files", {}).items():
            with open(local, "rb") as f:
                peer.files[path] = f.read().replace(b"{{base}}", peer.base_url.encode())
        for path, code in spec.get("statuses", {}).items():
            peer.statuses[path] = int(code)
        print(json.dumps({"base": peer.base_url, "ca": peer.ca_file}), flush=True)
        sys.stdin.read()


if __name__ == "__main__":
    main()
