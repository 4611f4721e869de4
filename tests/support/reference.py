"""The pages that the tests of the command line, the Python module and the
npm package share, and what the file program makes of each in every mode
pair: the reference that every other form of the filter is held to.

CTest's fixture reference_outputs (make_reference.py) makes a set of them
once per run and points a symbolic link at it, named by
PAGEFILTER_TEST_PAGES (without it: test-pages in the build tree of the
program named by PAGEFILTER). A set holds:

    manifest.json        the pages in order, each {"name", "kind", "size"}
    pages/NAME           a page
    outputs/NAME.WB      the program's output in whitespace mode W and body
                         mode B: "abcx2_", or "abcx1_" when the body stage is
                         skipped (B = 7)
    lock                 held shared by each reader, so that the fixture of a
                         later run, which removes the sets no one holds,
                         leaves this one be

Run as a program, it holds the set for a command and names it to the
command in PAGEFILTER_TEST_PAGES:

    reference.py LINK COMMAND [ARGUMENT...]"""

from __future__ import annotations

import fcntl
import json
import os
import subprocess
import sys
import tempfile
from pathlib import Path

PROGRAM = os.environ.get("PAGEFILTER", "")

# Every whitespace mode with every body mode.
MODE_PAIRS = [(whitespace, body) for whitespace in range(4) for body in range(4, 8)]

_held: dict[Path, int] = {}  # the sets this process holds, and their locks


def hold(link: str | os.PathLike) -> Path:
    """The set that `link` names (or `link` itself, when it is a set), held
    with a shared lock until it is released or this process ends."""
    link = Path(link)
    for _ in range(100):
        where = link.parent / os.readlink(link) if link.is_symlink() else link
        try:
            descriptor = os.open(where / "lock", os.O_RDONLY | os.O_CLOEXEC)
        except FileNotFoundError:
            if not link.is_symlink():
                raise RuntimeError(f"{link} holds no set of test pages: ctest -R reference_outputs makes it") from None
            continue  # removed since the link was read: read it again
        fcntl.flock(descriptor, fcntl.LOCK_SH)
        # Whoever removes a set first moves it aside, holding its lock: a set
        # still in its place once the lock is had stays there.
        if (where / "manifest.json").exists():
            root = where.resolve()
            if root in _held:
                os.close(descriptor)
            else:
                _held[root] = descriptor
            return root
        os.close(descriptor)
    raise RuntimeError(f"{link} keeps changing")


def release(root: Path) -> None:
    """Lets go of a set that hold() returned."""
    os.close(_held.pop(root))


def default_link() -> Path:
    named = os.environ.get("PAGEFILTER_TEST_PAGES")
    if named:
        return Path(named)
    if not PROGRAM:
        raise RuntimeError("neither PAGEFILTER_TEST_PAGES nor PAGEFILTER is set; ctest sets them")
    return Path(PROGRAM).resolve().parent.parent / "test-pages"


class TestPages:
    """A set of pages and their reference outputs, read as asked for."""

    __test__ = False  # not a test class, whatever pytest makes of its name

    def __init__(self, link: str | os.PathLike | None = None) -> None:
        self.root = hold(default_link() if link is None else link)
        self.entries = json.loads((self.root / "manifest.json").read_text())
        self._by_size: dict[int, list[str]] = {}
        for entry in self.entries:
            self._by_size.setdefault(entry["size"], []).append(entry["name"])
        self._run: dict[tuple[bytes, int, int], bytes] = {}

    def names(self, *kinds: str) -> list[str]:
        """The names of the pages of these kinds (example, corpus, random,
        small, utf8), in the manifest's order."""
        return [entry["name"] for entry in self.entries if entry["kind"] in kinds]

    def page(self, name: str) -> bytes:
        return (self.root / "pages" / name).read_bytes()

    def pages(self, *names: str, kinds: tuple[str, ...] = ()) -> dict[str, bytes]:
        """The pages named and the pages of `kinds`, by name."""
        return {name: self.page(name) for name in [*self.names(*kinds), *names]}

    def output(self, name: str, whitespace: int, body: int) -> bytes:
        return (self.root / "outputs" / f"{name}.{whitespace}{body}").read_bytes()

    def find(self, page: bytes) -> str | None:
        """The name of the set's page with these bytes, if there is one."""
        for name in self._by_size.get(len(page), []):
            if self.page(name) == page:
                return name
        return None

    def reference(self, page: bytes, whitespace: int, body: int) -> bytes:
        """What the file program makes of `page` in these modes: from the set
        when the page is one of its pages; else (a page a test wrote out
        byte by byte) from a run of the program, once per page and modes."""
        name = self.find(bytes(page))
        if name is not None:
            return self.output(name, whitespace, body)
        key = (bytes(page), whitespace, body)
        if key not in self._run:
            self._run[key] = run_program(key[0], whitespace, body)
        return self._run[key]

    __call__ = reference


def run_program(page: bytes, whitespace: int, body: int, program: str = PROGRAM) -> bytes:
    """One run of the file program on `page`, in a scratch directory of its own."""
    if not program:
        raise RuntimeError("PAGEFILTER (the path of the pagefilter program) is not set; ctest sets it")
    with tempfile.TemporaryDirectory(prefix="pagefilter-reference-") as scratch:
        work = Path(scratch)
        (work / "config.ini").write_bytes(b"%d\n%d\n" % (whitespace, body))
        (work / "abcx0_").write_bytes(page)
        # With whitespace mode 3 the body stage reads "abcx1_" as it lies.
        (work / "abcx1_").write_bytes(page)
        (work / "abcx2_").write_bytes(b"")
        done = subprocess.run([os.path.abspath(program)], cwd=work, capture_output=True, check=False)
        if done.returncode != 0:
            raise RuntimeError(f"the program failed in modes {whitespace} {body}: {done.stdout + done.stderr!r}")
        return (work / ("abcx1_" if body == 7 else "abcx2_")).read_bytes()


def main(arguments: list[str]) -> None:
    if len(arguments) < 2:
        sys.exit("usage: reference.py LINK COMMAND [ARGUMENT...]")
    root = hold(arguments[0])
    os.set_inheritable(_held[root], True)  # the lock lives on in the command
    os.execvpe(arguments[1], arguments[1:], {**os.environ, "PAGEFILTER_TEST_PAGES": str(root)})


if __name__ == "__main__":
    main(sys.argv[1:])
