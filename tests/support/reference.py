"""The pagefilter file program as the reference that every other form of the
filter (the command line, the Python module, the Dask runs) is held to.

The program's path comes from PAGEFILTER, which CTest sets."""

from __future__ import annotations

import os
import subprocess
import tempfile
from pathlib import Path

PROGRAM = os.environ.get("PAGEFILTER", "")

# Every whitespace mode with every body mode.
MODE_PAIRS = [(whitespace, body) for whitespace in range(4) for body in range(4, 8)]


class Reference:
    """Runs the program in a scratch directory of its own and remembers what it
    made of each page, so that a page asked for twice runs once."""

    def __init__(self, program: str = PROGRAM) -> None:
        if not program:
            raise RuntimeError("PAGEFILTER (the path of the pagefilter program) is not set; ctest sets it")
        self.program = os.path.abspath(program)
        self._dir = tempfile.TemporaryDirectory(prefix="pagefilter-reference-")
        self._made: dict[tuple[bytes, int, int], bytes] = {}

    def __call__(self, page: bytes, whitespace: int, body: int) -> bytes:
        """What the program makes of `page`: "abcx2_", or "abcx1_" when the body stage is skipped."""
        key = (bytes(page), whitespace, body)
        if key not in self._made:
            work = Path(self._dir.name)
            (work / "config.ini").write_bytes(b"%d\n%d\n" % (whitespace, body))
            (work / "abcx0_").write_bytes(page)
            # With whitespace mode 3 the body stage reads "abcx1_" as it lies.
            (work / "abcx1_").write_bytes(page)
            (work / "abcx2_").write_bytes(b"")
            done = subprocess.run([self.program], cwd=work, capture_output=True, check=False)
            assert done.returncode == 0, f"the program failed in modes {whitespace} {body}"
            self._made[key] = (work / ("abcx1_" if body == 7 else "abcx2_")).read_bytes()
        return self._made[key]

    def close(self) -> None:
        self._dir.cleanup()
