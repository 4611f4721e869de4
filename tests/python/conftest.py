"""Shared pieces of the Python module's tests: the file program as the
reference, and pages (both from tests/support)."""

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
