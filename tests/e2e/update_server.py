#!/usr/bin/env python3
"""An update server for the window's update checks: an HTTPS peer on 127.0.0.1 with a
throw-away CA (tests/support/https_peer.py) serving /updates/latest.json for version 0.9.0,
a signed package and /updates/changelog.json. A minisign key pair is made for the run.

Prints one JSON line {"manifest", "caFile", "publicKey"} and serves until its
standard input ends."""

import base64
import io
import json
import os
import subprocess
import sys
import tarfile
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from https_peer import HttpsPeer  # noqa: E402

NOTES = ("## 新功能\n\n- 文件传输支持断点续传\n\n"
         "<img src=x onerror=\"document.title='pwned'\"><script>document.title='pwned'</script>")


def package():
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w:gz") as tar:
        data = b"#!/bin/sh\n"
        info = tarfile.TarInfo("ombrel-0.9.0/ombrel")
        info.size = len(data)
        info.mode = 0o755
        tar.addfile(info, io.BytesIO(data))
    return out.getvalue()


def main():
    with tempfile.TemporaryDirectory(prefix="ombrel-update-server-") as tmp, HttpsPeer() as peer:
        pub, key = os.path.join(tmp, "k.pub"), os.path.join(tmp, "k.key")
        subprocess.run(["minisign", "-G", "-W", "-p", pub, "-s", key], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        data = package()
        path = os.path.join(tmp, "ombrel.tar.gz")
        with open(path, "wb") as f:
            f.write(data)
        subprocess.run(["minisign", "-S", "-s", key, "-m", path, "-x", path + ".sig",
                        "-t", "version:0.9.0"], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(path + ".sig", "rb") as f:
            signature = base64.b64encode(f.read()).decode()
        with open(pub, "rb") as f:
            public_key = base64.b64encode(f.read()).decode()
        # The page reads the release notes from its own origin.
        peer.headers["Access-Control-Allow-Origin"] = "*"
        peer.files["/pkg/ombrel.tar.gz"] = data
        peer.files["/updates/latest.json"] = json.dumps({"version": "0.9.0", "platforms": {
            "linux-x86_64": {"url": peer.base_url + "/pkg/ombrel.tar.gz",
                             "signature": signature}}}).encode()
        peer.files["/updates/changelog.json"] = json.dumps([
            {"version": "0.9.0", "date": "2026-12-01", "severity": "minor",
             "notes": {"zh-CN": NOTES, "en-US": NOTES}}]).encode()
        print(json.dumps({"manifest": peer.base_url + "/updates/latest.json",
                          "caFile": peer.ca_file,
                          "publicKey": public_key}), flush=True)
        sys.stdin.read()


if __name__ == "__main__":
    main()
