#!/usr/bin/python3
"""Holds the sources to their layers: every include points down, no two
folders include each other, and nothing includes a program's folder but that
program's own tests.

    check_layers.py SOURCE_DIR

Each folder of the sources has a floor; a file may include files of its own
folder and of folders on lower floors, never of a folder on its own floor or
above. A program's folder is a roof: no other folder includes it. Reads the
quoted #include lines of every C and C++ file, resolved against the folders
the build puts on the include path; an include that names no file of the
project (a system or library header) is not looked at.
"""

import pathlib
import re
import sys

# Floor by folder, from the bottom up. The mode table is the core's, also
# installed as <pagefilter/modes.h>; the version header is made by the build.
FLOORS = {
    "src/core": 0,
    "src/simd": 1,
    "src/whitespace": 2,
    "src/body": 2,
    "src/safe": 3,
    "src/pipeline": 4,
    "src/lib": 5,
    "include/pagefilter": 5,
    "src/files": 6,
    "src/program": 7,
    "src/cli": 7,
    "python/src": 7,
    # What stands on everything: none of them is included by the sources.
    "tests/support": 8,
    "tests": 9,
    "fuzz": 9,
    "bench": 9,
    "examples": 9,
}
# Folders that are one layer: the library's interface and its implementation.
SAME_LAYER = {"include/pagefilter": "src/lib"}
PROGRAMS = {"src/program", "src/cli", "python/src"}
# The programs' own tests reach inside them.
OWN_TESTS = {
    "src/program": ("tests/program/", "fuzz/config_fuzz.cpp"),
    "src/cli": ("tests/cli/",),
    "python/src": (),
}
# Where a quoted include is looked for, in the order the compilers look.
INCLUDE_ROOTS = ["src", "include", "tests"]
GENERATED = {"pagefilter/modes.h": "src/core/modes.h", "pagefilter/version.h": None}
SOURCE_SUFFIXES = {".h", ".hpp", ".c", ".cpp", ".inl"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def folder_of(relative: str):
    """The layer folder a file belongs to: the longest folder of FLOORS it lies in."""
    best = None
    for folder in FLOORS:
        if relative == folder or relative.startswith(folder + "/"):
            if best is None or len(folder) > len(best):
                best = folder
    return SAME_LAYER.get(best, best)


def resolve(root: pathlib.Path, including: pathlib.Path, name: str):
    """The project file an include names, relative to the root, or None."""
    if name in GENERATED:
        return GENERATED[name]
    candidates = [including.parent / name] + [root / base / name for base in INCLUDE_ROOTS]
    for candidate in candidates:
        if candidate.is_file():
            return candidate.resolve().relative_to(root.resolve()).as_posix()
    return None


def main() -> int:
    root = pathlib.Path(sys.argv[1])
    problems = []
    edges = {}
    files = sorted({path for folder in FLOORS for path in (root / folder).rglob("*")
                    if path.suffix in SOURCE_SUFFIXES and path.is_file()})
    if not files:
        print(f"no sources under {root}")
        return 1
    # A folder of sources that has no floor would escape every check.
    for path in sorted((root / "src").rglob("*")):
        if path.suffix in SOURCE_SUFFIXES and path.is_file():
            relative = path.relative_to(root).as_posix()
            if folder_of(relative) is None:
                problems.append(f"{relative}: in a folder that has no floor")
    for path in files:
        relative = path.relative_to(root).as_posix()
        source_folder = folder_of(relative)
        for name in INCLUDE.findall(path.read_text(errors="replace")):
            target = resolve(root, path, name)
            if target is None:
                continue
            target_folder = folder_of(target)
            if target_folder is None or target_folder == source_folder:
                continue
            edges.setdefault(source_folder, set()).add(target_folder)
            if target_folder in PROGRAMS and not relative.startswith(OWN_TESTS[target_folder]):
                problems.append(f"{relative}: includes {name}, of the program folder {target_folder}")
            elif FLOORS[target_folder] >= FLOORS[source_folder]:
                problems.append(f"{relative}: includes {name} of {target_folder}, which is not below "
                                f"{source_folder} (floors {FLOORS[target_folder]} and {FLOORS[source_folder]})")
    # A cycle between folders shows as an upward include above, but say so
    # plainly too: two folders that include each other.
    for a, targets in edges.items():
        for b in targets:
            if a in edges.get(b, ()) and a < b:
                problems.append(f"the folders {a} and {b} include each other")
    for problem in problems:
        print(problem)
    print(f"{len(files)} files, {sum(map(len, edges.values()))} folder-to-folder includes, "
          f"{len(problems)} against the layers")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
