"""Files for the folder sync tests: written with their parent folders and a fixed time."""

import os

T0 = 1_700_000_000


def write(path, data=b"x", mtime=T0):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    os.utime(path, (mtime, mtime))
