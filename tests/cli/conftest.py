"""Shared set-up of the whole-process tests of pagefilter-cli: the programs
under test, scratch directories, the pages that every form's tests share,
and the file program's output for a page as the reference every result is
held to."""
import atexit
import functools
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

import pytest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "support"))

from reference import MODE_PAIRS, TestPages  # noqa: E402,F401  (MODE_PAIRS: for the tests)

CLI = os.environ["PAGEFILTER_CLI"]
TEST_PAGES = TestPages()

# What the file program writes for a page in these modes: abcx2_, or abcx1_
# when the body stage is skipped.
reference = TEST_PAGES.reference


@functools.cache
def cli_for_other_users():
    """pagefilter-cli where another user may run it: a copy in a folder of
    this process's that everyone may enter (the build tree may be in a home
    folder that only its owner may enter), removed at exit."""
    folder = tempfile.mkdtemp(prefix="pagefilter-cli-")
    atexit.register(shutil.rmtree, folder, ignore_errors=True)
    os.chmod(folder, 0o755)
    copy = shutil.copy(CLI, folder)
    os.chmod(copy, 0o755)
    return copy


def run_cli(*args, stdin=b"", cwd=None, **kwargs):
    """Runs pagefilter-cli; stdin is bytes (or a file object). With `user`,
    as that user."""
    options = dict(cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    if isinstance(stdin, bytes):
        options["input"] = stdin
    else:
        options["stdin"] = stdin
    options.update(kwargs)
    program = cli_for_other_users() if "user" in kwargs else CLI
    return subprocess.run([program, *map(str, args)], **options)


def pages():
    """The example, the fuzz corpus and random pages (one larger than the
    program's 1 MiB read block), by name."""
    return TEST_PAGES.pages("random-0", "random-1", "random-5000", "random-200001", "random-1200000",
                            kinds=("example", "corpus"))


@pytest.fixture
def scratch(tmp_path):
    return tmp_path


def temporaries(directory):
    """Every temporary output file under `directory`."""
    return [p for p in pathlib.Path(directory).rglob("*") if ".pagefilter-tmp." in p.name]
