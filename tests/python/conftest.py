"""Shared pieces of the Python module's tests: the pages that every form's
tests share and the file program's output for them (from tests/support),
and a page on which the two profiles differ."""

from __future__ import annotations

import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))

from reference import MODE_PAIRS, TestPages  # noqa: E402,F401  (used by the tests)

TEST_PAGES = TestPages()

# From empty to beyond one 200000-byte block.
SAMPLE_SIZES = (0, 1, 2, 3, 17, 301, 302, 1000, 4096, 20000, 70000, 199_999, 200_001, 450_000)


def sample_pages() -> dict[str, bytes]:
    """The example, the fuzz corpus and random pages of SAMPLE_SIZES, by name."""
    return TEST_PAGES.pages(*(f"random-{size}" for size in SAMPLE_SIZES), kinds=("example", "corpus"))


def small_pages() -> list[bytes]:
    """The pool of small random pages (up to 6000 bytes), in order."""
    return list(TEST_PAGES.pages(kinds=("small",)).values())


@pytest.fixture(scope="session")
def reference():
    """reference(page, whitespace, body): what the file program makes of the page."""
    return TEST_PAGES.reference


# Modes 2 and 6 on this page, worked by hand: the safe profile keeps the pre
# element and puts a space where a dropped tab or line break was between
# two words; without it, every byte is the file program's.
SAFE_PAGE = b"<head>\n<body>\n<pre>a  b\tc</pre>\nd\te  f<!-- g -->\n"
SAFE_FILTERED = b"<head>\n<body>\n<pre>a  b\tc</pre> d e f\n"
EXACT_FILTERED = b"<head>\n<body>\n<pre>a bc</pre>de f"
