#!/usr/bin/python3
"""The layers of src/: a folder includes only from itself and the layers below it (the order is the root
CMakeLists.txt's). Prints each include that reaches up or sideways; exits 1 when there is one."""
import pathlib
import re
import sys

LAYERS = [["base"], ["base/text"], ["db"], ["templates", "link", "http", "upload"], ["pages"], ["shell"]]
LAYER_OF = {folder: index for index, folders in enumerate(LAYERS) for folder in folders}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def folder_of(path):
    """The layer folder a path under src/ belongs to: its longest known prefix."""
    parts = pathlib.PurePosixPath(path).parts
    for length in range(len(parts) - 1, 0, -1):
        folder = "/".join(parts[:length])
        if folder in LAYER_OF:
            return folder
    return None


def main():
    src = pathlib.Path(__file__).resolve().parent.parent / "src"
    faults = []
    for file in sorted(src.rglob("*")):
        if file.suffix not in (".h", ".cpp", ".in"):
            continue
        own = folder_of(file.relative_to(src).as_posix())
        for included in INCLUDE.findall(file.read_text(encoding="utf-8", errors="replace")):
            other = folder_of(included)
            if own is None or other is None or other == own:
                continue
            if LAYER_OF[other] >= LAYER_OF[own]:
                faults.append(f"src/{file.relative_to(src)}: includes {included} ({other} is not below {own})")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
