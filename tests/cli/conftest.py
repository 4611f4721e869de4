"""Shared set-up of the whole-process tests of pagefilter-cli: the programs
under test, scratch directories, and the file program's output for a page
as the reference every result is held to."""
import os
import pathlib
import random
import subprocess

import pytest

CLI = os.environ["PAGEFILTER_CLI"]
PROGRAM = os.environ["PAGEFILTER"]
SOURCE = pathlib.Path(os.environ["PAGEFILTER_SOURCE_DIR"])

MODE_PAIRS = [(w, b) for w in range(4) for b in range(4, 8)]


def run_cli(*args, stdin=b"", cwd=None, **kwargs):
    """Runs pagefilter-cli; stdin is bytes (or a file object)."""
    options = dict(cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    if isinstance(stdin, bytes):
        options["input"] = stdin
    else:
        options["stdin"] = stdin
    options.update(kwargs)
    return subprocess.run([CLI, *map(str, args)], **options)


_reference_cache = {}


def reference(page, whitespace, body, scratch):
    """What the file program writes for `page` in these modes: abcx2_, or
    abcx1_ when the body stage is skipped (abcx1_ starts as the page, as it
    is read as it lies when the whitespace stage is skipped)."""
    key = (page, whitespace, body)
    if key not in _reference_cache:
        work = scratch / f"reference-{len(_reference_cache)}"
        work.mkdir()
        (work / "config.ini").write_bytes(f"{whitespace}\n{body}\n".encode())
        (work / "abcx0_").write_bytes(page)
        (work / "abcx1_").write_bytes(page)
        status = subprocess.run([PROGRAM], cwd=work).returncode
        assert status == 0, f"the file program failed on modes {whitespace} {body}"
        _reference_cache[key] = (work / ("abcx1_" if body == 7 else "abcx2_")).read_bytes()
    return _reference_cache[key]


def random_page(seed, size):
    """A page dense in what the stages act on: runs of spaces and tabs, CR
    and LF, comment openers and closers (some broken), a <BODY> line."""
    rng = random.Random(seed)
    pieces = [b" ", b"  ", b"\t", b" \t ", b"\r\n", b"\n", b"\r", b"<!--", b"-->", b"<!-", b"<",
              b"text", b"x" * 40, b"\x00", b"\xe9", b"<p>", b"-", b"!"]
    out = [b"<html><head> <!-- h --> </head>\r\n", rng.choice([b"<BODY>\r\n", b"<body class=a>\n", b""])]
    length = sum(map(len, out))
    while length < size:
        piece = rng.choice(pieces)
        out.append(piece)
        length += len(piece)
    return b"".join(out)[:size]


def pages():
    """The example, the fuzz corpus and random pages (one larger than the
    program's 1 MiB read block), by name."""
    found = {"example": (SOURCE / "examples/basic/abcx0_").read_bytes()}
    for stage in ("body", "whitespace"):
        for path in sorted((SOURCE / "fuzz/corpus" / stage).iterdir()):
            found[f"corpus-{stage}-{path.name}"] = path.read_bytes()
    for seed, size in ((1, 0), (2, 1), (3, 5000), (4, 200001), (5, 1200000)):
        found[f"random-{seed}-{size}"] = random_page(seed, size)
    return found


@pytest.fixture
def scratch(tmp_path):
    return tmp_path


def temporaries(directory):
    """Every temporary output file under `directory`."""
    return [p for p in pathlib.Path(directory).rglob("*") if ".pagefilter-tmp." in p.name]
