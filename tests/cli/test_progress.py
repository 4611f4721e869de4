"""The progress line: on a terminal, never on a file, and as the options say."""
import os
import pty
import subprocess

import pytest

from conftest import CLI

CLEAR = b"\r\x1b[K"


@pytest.fixture
def tree(scratch):
    pages = scratch / "pages"
    pages.mkdir()
    for i in range(3):
        (pages / f"{i}.html").write_bytes(b"<BODY>\n  a\t\n" * 1000)
    return scratch


def run_on_terminal(arguments, cwd):
    """Runs with standard error on a pseudo-terminal; returns the exit code
    and what the terminal received."""
    primary, secondary = pty.openpty()
    process = subprocess.Popen([CLI, *arguments], cwd=cwd, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=secondary)
    os.close(secondary)
    received = b""
    while True:
        try:
            chunk = os.read(primary, 4096)
        except OSError:  # EIO: the last writer closed the terminal
            break
        if not chunk:
            break
        received += chunk
    os.close(primary)
    return process.wait(timeout=60), received


def test_progress_on_a_terminal_is_drawn_and_cleared(tree):
    status, received = run_on_terminal(["-r", "-o", "out", "pages"], tree)
    assert status == 0
    assert b" files, " in received and b"MB/s" in received
    assert received.startswith(b"\r") and received.endswith(CLEAR)


@pytest.mark.parametrize("option", ["-q", "--no-progress"])
def test_progress_off_on_a_terminal_when_asked(tree, option):
    status, received = run_on_terminal([option, "-r", "-o", "out", "pages"], tree)
    assert (status, received) == (0, b"")


def test_no_progress_when_stderr_is_a_file(tree):
    with open(tree / "err", "wb") as err:
        status = subprocess.run([CLI, "-r", "-o", "out", "pages"], cwd=tree, stderr=err).returncode
    assert status == 0
    assert (tree / "err").read_bytes() == b""


def test_progress_forced_onto_a_file(tree):
    result = subprocess.run([CLI, "--progress", "-r", "-o", "out", "pages"], cwd=tree,
                            stderr=subprocess.PIPE)
    assert result.returncode == 0
    assert b"3/3 files" in result.stderr or b"0/3 files" in result.stderr
    assert result.stderr.endswith(CLEAR)


def test_failure_lines_stand_apart_from_the_progress_line(tree):
    status, received = run_on_terminal(["-o", "out", "missing.html", "pages/0.html"], tree)
    assert status == 1
    assert CLEAR + b"pagefilter-cli: missing.html: No such file or directory\r\n" in received
