#!/usr/bin/env python3
"""Checks the layer rule: a folder under src/ includes only its own headers and those of
folders below it. Calls upward go through hook interfaces owned by the lower folder."""

import pathlib
import re
import sys

# Lowest first. The headless driver sits where the desktop layer does: on top of commands.
LAYERS = ["base", "app", "terminal", "ssh", "sftp", "connections", "files", "transfers", "sync",
          "hosttools", "plugins", "commands", "desktop", "headless"]
RANK = {name: i for i, name in enumerate(LAYERS)}
RANK["headless"] = RANK["desktop"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/', re.MULTILINE)


def main():
    src = pathlib.Path(__file__).resolve().parent.parent / "src"
    problems = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in {".hpp", ".cpp", ".h", ".cc"}:
            continue
        relative = path.relative_to(src)
        if len(relative.parts) == 1:
            continue  # src/main.cpp may include everything
        layer = relative.parts[0]
        if layer not in RANK:
            problems.append(f"{relative}: folder '{layer}' is not in the layer list")
            continue
        for target in INCLUDE.findall(path.read_text(encoding="utf-8")):
            if target not in RANK:
                continue
            if target != layer and (RANK[target] >= RANK[layer]):
                problems.append(f"{relative}: includes {target}/, which is not below {layer}/")
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
