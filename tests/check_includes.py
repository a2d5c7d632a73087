#!/usr/bin/env python3
"""Fails when a source file under src/ includes a header from a folder above
its own, or when GTK or WebKit headers appear outside the desktop layer.

Usage: check_includes.py REPO_ROOT
"""
import pathlib
import re
import sys

# Lowest first; a folder may use its own headers and those of lower ranks.
# Folders of one rank are siblings and do not use each other.
RANKS = {
    "base": 0,
    "platform": 1,
    "serial": 2,
    "backup": 3, "import": 3, "firmware": 3, "update_check": 3, "clipboard": 3, "typing": 3,
    "sim": 4,
    "lib": 5,
    "window": 6,
    "main": 7,
}
DESKTOP_FOLDERS = {"platform", "window"}
DESKTOP_HEADER = re.compile(r'#\s*include\s*<(gtk/|gdk/|gudev/|webkit2/|JavaScriptCore/|jsc/|libsoup/)')
PROJECT_HEADER = re.compile(r'#\s*include\s*"([^"/]+)/[^"]+"')


def violations(root: pathlib.Path):
    src = root / "src"
    for path in sorted(src.rglob("*")):
        if path.suffix not in {".cpp", ".hpp", ".in"} or not path.is_file():
            continue
        folder = path.relative_to(src).parts[0]
        if folder not in RANKS:
            yield f"{path.relative_to(root)}: folder {folder!r} has no place in the order"
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            where = f"{path.relative_to(root)}:{number}"
            match = PROJECT_HEADER.match(line.strip())
            if match:
                used = match.group(1)
                if used not in RANKS:
                    yield f"{where}: includes from {used!r}, which is not a module folder"
                elif used != folder and RANKS[used] >= RANKS[folder]:
                    yield f"{where}: {folder} includes {match.group(0)[match.group(0).index(chr(34)):]} from a folder at or above its own"
            if DESKTOP_HEADER.match(line.strip()) and folder not in DESKTOP_FOLDERS:
                yield f"{where}: GTK/WebKit header outside src/platform and src/window"


def main() -> int:
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    found = list(violations(root))
    for line in found:
        print(line)
    print(f"include direction: {len(found)} violation(s)")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
