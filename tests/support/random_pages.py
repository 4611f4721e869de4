"""Pages for the tests of the command line and the Python module: the bundled
example, the fuzz corpus, and random pages made mostly of what the stages act
on."""

from __future__ import annotations

import os
import random
from pathlib import Path

SOURCE_DIR = Path(os.environ.get("PAGEFILTER_SOURCE_DIR", Path(__file__).resolve().parents[2]))

_TOKENS = [b" ", b"  ", b"   ", b"\t", b" \t ", b"\n", b"\r\n", b"\r", b"<!--", b"-->", b"<", b"<!", b"<!-",
           b"-", b"--", b">", b"<BODY>", b"<body class=\"a\">", b"<BoDy\n>", b"\x00", b"\x1a", b"\xff", b"\xc3\xa9",
           b"a", b"page", b"<p>", b"</p>", b"text text text"]


def random_page(rng: random.Random, size: int) -> bytes:
    """A page of `size` bytes, made mostly of the bytes and tags that the filter acts on."""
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
    pages = {"example": (SOURCE_DIR / "examples" / "basic" / "abcx0_").read_bytes()}
    corpus = SOURCE_DIR / "fuzz" / "corpus"
    for path in sorted(corpus.rglob("*")):
        if path.is_file():
            pages["corpus-" + "-".join(path.relative_to(corpus).parts)] = path.read_bytes()
    return pages


# From empty to beyond one 200000-byte block.
SAMPLE_SIZES = (0, 1, 2, 3, 17, 301, 302, 1000, 4096, 20000, 70000, 199_999, 200_001, 450_000)


def sample_pages(sizes=SAMPLE_SIZES) -> dict[str, bytes]:
    """Example, corpus and random pages of the given sizes, by name."""
    pages = example_pages()
    rng = random.Random(1414)
    for size in sizes:
        pages[f"random {size}"] = random_page(rng, size)
    return pages
