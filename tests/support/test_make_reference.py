"""The fixture's sets of test pages: runs at the same time each make a set of
their own, a reader never sees half of one, and a set is removed only once no
reader holds it. With a writer of two small pages, so that a run is quick."""

from __future__ import annotations

import os
import subprocess
import sys
import textwrap
import time
from pathlib import Path

import pytest

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

from reference import MODE_PAIRS, TestPages, hold, release, run_program  # noqa: E402

PROGRAM = os.environ["PAGEFILTER"]
PAGES = {"one": b"<head>\n<body>\n a  b\t<!-- c -->\n", "two": b"x\r\n  <!-- y -->  z"}


@pytest.fixture
def writer(tmp_path):
    """A stand-in for pagefilter_test_pages that writes PAGES, slowly enough
    that runs started together overlap."""
    path = tmp_path / "writer"
    path.write_text(textwrap.dedent(f"""\
        #!/usr/bin/python3
        import json, pathlib, sys, time
        pages = {PAGES!r}
        out = pathlib.Path(sys.argv[2])
        (out / "pages").mkdir(parents=True)
        for name, page in pages.items():
            (out / "pages" / name).write_bytes(page)
            time.sleep(0.1)
        (out / "manifest.json").write_text(json.dumps(
            [{{"name": name, "kind": "small", "size": len(page)}} for name, page in pages.items()]))
        """))
    path.chmod(0o755)
    return path


def make(writer: Path, link: Path) -> subprocess.Popen:
    return subprocess.Popen([sys.executable, HERE / "make_reference.py", PROGRAM, writer, HERE, link],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def sets(folder: Path) -> list[str]:
    return sorted(path.name for path in folder.iterdir() if ".set-" in path.name)


def test_a_set_holds_every_page_and_every_mode_pairs_output(writer, tmp_path):
    run = make(writer, tmp_path / "test-pages")
    assert run.wait(timeout=300) == 0, run.communicate()
    pages = TestPages(tmp_path / "test-pages")
    assert pages.pages(kinds=("small",)) == PAGES
    for name, page in PAGES.items():
        for whitespace, body in MODE_PAIRS:
            assert pages.output(name, whitespace, body) == run_program(page, whitespace, body, PROGRAM)
    assert sorted(os.listdir(pages.root)) == ["lock", "manifest.json", "outputs", "pages"]


def test_runs_at_once_make_sets_of_their_own_and_keep_the_held_one(writer, tmp_path):
    link = tmp_path / "test-pages"
    first = make(writer, link)
    assert first.wait(timeout=300) == 0, first.communicate()
    # A reader of the first set (as scripts/wasm_check.sh holds one for the
    # npm tests), at work while the other runs make theirs.
    reader = subprocess.Popen([sys.executable, HERE / "reference.py", link, "sh", "-c",
                               'echo "$PAGEFILTER_TEST_PAGES" && exec cat'],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    held = Path(reader.stdout.readline().decode().strip())
    runs = [make(writer, link) for _ in range(3)]
    while any(run.poll() is None for run in runs):
        # Whenever the link is read, it names a whole set.
        named = hold(link)
        assert len(os.listdir(named / "outputs")) == len(PAGES) * len(MODE_PAIRS)
        release(named)
        time.sleep(0.05)
    for run in runs:
        assert run.wait() == 0, run.communicate()
    # The held set and the one the link names are left; the others are gone,
    # and nothing unfinished is left behind.
    assert sets(tmp_path) == sorted({held.name, os.readlink(link)})
    assert [path.name for path in tmp_path.iterdir() if ".new-" in path.name or ".gone-" in path.name] == []
    assert (held / "outputs" / "one.26").read_bytes() == run_program(PAGES["one"], 2, 6, PROGRAM)

    # Once its reader is done, the next run removes it.
    reader.stdin.close()
    assert reader.wait(timeout=60) == 0
    last = make(writer, link)
    assert last.wait(timeout=300) == 0, last.communicate()
    assert sets(tmp_path) == [os.readlink(link)]
