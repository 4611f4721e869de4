"""Shared pieces of the Python module's tests: the file program as the
reference, pages (both from tests/support), and a page on which the two
profiles differ."""

from __future__ import annotations

import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))

from random_pages import random_page, sample_pages  # noqa: E402,F401  (used by the tests)
from reference import MODE_PAIRS, PROGRAM, Reference  # noqa: E402,F401


@pytest.fixture(scope="session")
def reference():
    """reference(page, whitespace, body): what the file program makes of the page."""
    if not PROGRAM:
        pytest.skip("PAGEFILTER (the path of the pagefilter program) is not set; ctest sets it")
    program = Reference()
    yield program
    program.close()


# Modes 2 and 6 on this page, worked by hand: the safe profile keeps the pre
# element and puts a space where a dropped tab or line break was between
# two words; without it, every byte is the file program's.
SAFE_PAGE = b"<head>\n<body>\n<pre>a  b\tc</pre>\nd\te  f<!-- g -->\n"
SAFE_FILTERED = b"<head>\n<body>\n<pre>a  b\tc</pre> d e f\n"
EXACT_FILTERED = b"<head>\n<body>\n<pre>a bc</pre>de f"
