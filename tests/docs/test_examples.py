"""The examples of README.md, docs/file-program.md and docs/python.md, run as
written: each in a scratch directory of its own that holds a page and a crawl
of pages, the shell ones with bash (the programs of the build first on the
path, then Debian's python3), the Python ones with Debian's python3. Then
every file an example wrote is held to the file program's bytes for its
source, and every page of a crawl must have its output; the Python examples
also assert what they show.

One thing is stood in for: a cluster's address (tcp://HOST:8786) and its
shared storage (/shared/) become a cluster of two worker processes on this
machine and a folder of the scratch directory."""

from __future__ import annotations

import os
import re
import subprocess
import sys
from pathlib import Path

import pytest

SOURCE = Path(os.environ["PAGEFILTER_SOURCE_DIR"])
sys.path.insert(0, str(SOURCE / "tests" / "docs"))
sys.path.insert(0, str(SOURCE / "tests" / "support"))

import doc_blocks  # noqa: E402
from reference import run_program  # noqa: E402

TEST = "tests/docs/test_examples.py"
BLOCKS = doc_blocks.taken(TEST, SOURCE / "README.md", SOURCE / "docs" / "file-program.md",
                          SOURCE / "docs" / "python.md")
PYTHON = "/usr/bin/python3"
CLUSTER = "tcp://HOST:8786"
SHARED = "/shared/"

PAGE = (SOURCE / "examples" / "basic" / "abcx0_").read_bytes()
# A crawl: pages at several depths, a file that is no page by its name, and
# a hidden page, which the walks leave out unless asked.
CRAWL = {
    "index.html": PAGE,
    "news/2024/item.htm": b"<html>\n<BODY class=x>\n\tone  two<!-- three -->\nfour\r\n",
    "news/notes.txt": b"<body>\nnot  a\tpage by its name\n",
    ".draft.html": b"<body>\nhidden  page\n",
}
FILES = {"page.html": PAGE,
         **{f"crawl/{name}": data for name, data in CRAWL.items()},
         **{f"shared/crawl/{name}": data for name, data in CRAWL.items()}}
# Where a filtered tree comes from, and what it holds: the pages (the walk's
# default) or every file but the hidden ones.
PAGES = sorted(name for name in CRAWL if re.search(r"\.html?$", name) and not name.startswith("."))
EVERY_FILE = sorted(name for name in CRAWL if not name.startswith("."))
TREES = {"filtered/": ("crawl/", PAGES), "all/": ("crawl/", EVERY_FILE),
         "shared/filtered/": ("shared/crawl/", PAGES)}


@pytest.fixture(scope="module")
def reference():
    """What the file program makes of a page that an example wrote."""
    return run_program


@pytest.fixture(scope="module")
def cluster():
    """A cluster for the examples that name one, started on first use."""
    import distributed

    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None,
                                  scheduler_kwargs={"dashboard_address": ":0"}, silence_logs=50) as started:
        yield started


def contents(root: Path) -> dict[str, bytes]:
    return {path.relative_to(root).as_posix(): path.read_bytes() for path in root.rglob("*") if path.is_file()}


def expected(relative: str, files: dict[str, bytes], reference) -> bytes | None:
    """What an example may have written to `relative`, from the files beside
    it; None when no rule explains a file there."""
    if relative in ("config.ini", "abcx0_"):
        return files[relative]  # the example's own input
    if relative in ("abcx1_", "abcx2_", "eflag.ini"):
        modes = [int(line) for line in files["config.ini"].split()]
        if relative == "eflag.ini":
            return b"0"
        return reference(files["abcx0_"], modes[0], 7 if relative == "abcx1_" else modes[1])
    if relative == "small.html":
        return reference(files["page.html"], 2, 6)
    for tree, (source, _) in TREES.items():
        if relative.startswith(tree):
            return reference(files[source + relative[len(tree):]], 2, 6)
    return None


@pytest.mark.parametrize("block", BLOCKS, ids=[block.where() for block in BLOCKS])
def test_the_example_runs_as_written_and_writes_the_programs_bytes(block, reference, request, tmp_path):
    for relative, data in FILES.items():
        (tmp_path / relative).parent.mkdir(parents=True, exist_ok=True)
        (tmp_path / relative).write_bytes(data)
    text = block.text
    if CLUSTER in text:
        text = text.replace(CLUSTER, request.getfixturevalue("cluster").scheduler_address)
        text = text.replace(SHARED, f"{tmp_path}/shared/")
    assert "HOST" not in text, "an address that this test cannot stand in for"

    programs = {os.path.dirname(os.environ[name]) for name in ("PAGEFILTER", "PAGEFILTER_CLI")}
    environment = dict(os.environ, PATH=os.pathsep.join([*programs, "/usr/bin", os.environ["PATH"]]))
    if block.language == "sh":
        command = ["bash", "-euo", "pipefail", "-c", text]
    elif block.language == "python":
        command = [PYTHON, "-c", text]
    else:
        pytest.fail(f"{block.where()}: this test runs sh and python blocks, not {block.language}")
    done = subprocess.run(command, cwd=tmp_path, env=environment, capture_output=True, timeout=300)
    assert done.returncode == 0, done.stderr.decode(errors="replace")

    files = contents(tmp_path)
    written = sorted(relative for relative, data in files.items() if FILES.get(relative) != data)
    assert written, "the example wrote nothing"
    for relative in written:
        assert expected(relative, files, reference) == files[relative], relative
    for tree, (source, taken) in TREES.items():
        made = sorted(relative[len(tree):] for relative in files if relative.startswith(tree))
        assert made in ([], taken), f"{tree} holds {made}, where the walk of {source} takes {taken}"
