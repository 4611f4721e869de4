"""Shared pieces of the Python tests: the file program as the reference, and pages."""

from __future__ import annotations

import os
import random
import subprocess
import tempfile
from pathlib import Path

import pytest

SOURCE_DIR = Path(os.environ.get("PAGEFILTER_SOURCE_DIR", Path(__file__).resolve().parents[2]))

MODE_PAIRS = [(whitespace, body) for whitespace in range(4) for body in range(4, 8)]


class Program:
    """The pagefilter file program, run in a scratch directory of its own."""

    def __init__(self, path: str) -> None:
        self.path = path
        self._dir = tempfile.TemporaryDirectory(prefix="pagefilter-program-")

    def run(self, page: bytes, whitespace: int, body: int) -> bytes:
        """What the program leaves as the result: "abcx2_", or "abcx1_" when the body stage is skipped."""
        work = Path(self._dir.name)
        (work / "config.ini").write_bytes(b"%d\n%d\n" % (whitespace, body))
        (work / "abcx0_").write_bytes(page)
        # With whitespace mode 3 the body stage reads "abcx1_" as the caller left it.
        (work / "abcx1_").write_bytes(page)
        (work / "abcx2_").write_bytes(b"")
        done = subprocess.run([self.path], cwd=work, capture_output=True, check=False)
        assert done.returncode == 0, f"the program failed in modes {whitespace} {body}"
        return (work / ("abcx1_" if body == 7 else "abcx2_")).read_bytes()

    def close(self) -> None:
        self._dir.cleanup()


@pytest.fixture(scope="session")
def program():
    path = os.environ.get("PAGEFILTER_PROGRAM")
    if not path:
        pytest.skip("PAGEFILTER_PROGRAM (the path of the pagefilter program) is not set; ctest sets it")
    runner = Program(os.path.abspath(path))
    yield runner
    runner.close()


_TOKENS = [b" ", b"  ", b"   ", b"\t", b" \t ", b"\n", b"\r\n", b"\r", b"<!--", b"-->", b"<", b"<!", b"<!-",
           b"-", b"--", b">", b"<BODY>", b"<body class=\"a\">", b"<BoDy\n>", b"\x00", b"\x1a", b"\xff", b"\xc3\xa9",
           b"a", b"page", b"<p>", b"</p>", b"text text text"]


def random_page(rng: random.Random, size: int) -> bytes:
    """A page of about `size` bytes, made mostly of the bytes and tags that the filter acts on."""
    parts = [b"<html><head><!-- head comment --></head>\n"]
    if rng.random() < 0.8:
        parts.append(rng.choice([b"<body>\n", b"<BODY class=x>\r\n", b"x <body> y\n", b"<body>"]))
    length = sum(map(len, parts))
    while length < size:
        if rng.random() < 0.05:
            # Long runs: lines far over 300 bytes, and space runs.
            token = rng.choice([b"x", b" ", b"\t"]) * rng.randint(50, 700)
        else:
            token = rng.choice(_TOKENS)
        parts.append(token)
        length += len(token)
    return b"".join(parts)[:size]


def example_pages() -> dict[str, bytes]:
    """The example page and every file of the fuzz corpus, by name."""
    pages = {"examples/basic/abcx0_": (SOURCE_DIR / "examples" / "basic" / "abcx0_").read_bytes()}
    for path in sorted((SOURCE_DIR / "fuzz" / "corpus").rglob("*")):
        if path.is_file():
            pages[str(path.relative_to(SOURCE_DIR))] = path.read_bytes()
    return pages


def sample_pages() -> dict[str, bytes]:
    """Example, corpus and random pages, from empty to beyond one 200000-byte block."""
    pages = example_pages()
    rng = random.Random(1414)
    for size in [0, 1, 2, 3, 17, 301, 302, 1000, 4096, 20000, 70000]:
        pages[f"random {size}"] = random_page(rng, size)
    for size in [199_999, 200_001, 450_000]:
        pages[f"random {size}"] = random_page(rng, size)
    return pages

