"""The progress line: redrawn on a terminal of its own, never where it could
meet the page or what is typed, and plain lines when asked for elsewhere."""
import os
import pty
import re
import subprocess

import pytest

from conftest import CLI, reference

CLEAR = b"\r\x1b[K"
# A plain progress line, as a log gets it.
PLAIN_LINE = re.compile(rb"\d+/\d+ files, \d+\.\d MB, \d+\.\d MB/s(, \d+ failed)?(, \d+:\d\d left)?\n")


@pytest.fixture
def tree(scratch):
    pages = scratch / "pages"
    pages.mkdir()
    for i in range(3):
        (pages / f"{i}.html").write_bytes(b"<BODY>\n  a\t\n" * 1000)
    return scratch


def run_on_terminal(arguments, cwd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, typed=b""):
    """Runs with standard error on a pseudo-terminal, and standard input or
    output too where they are None; `typed` is typed on the terminal once the
    program runs. Returns the exit code and what the terminal showed."""
    primary, secondary = pty.openpty()
    process = subprocess.Popen([CLI, *arguments], cwd=cwd, stdin=secondary if stdin is None else stdin,
                               stdout=secondary if stdout is None else stdout, stderr=secondary)
    os.close(secondary)
    if typed:
        os.write(primary, typed)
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


def test_progress_on_a_terminal_of_its_own_is_drawn_and_erased(tree):
    status, received = run_on_terminal(["-r", "-o", "out", "pages"], tree)
    assert status == 0
    assert b" files, " in received and b"MB/s" in received
    assert received.startswith(b"\r") and received.endswith(CLEAR)


@pytest.mark.parametrize("option", ["-q", "--no-progress"])
def test_progress_off_on_a_terminal_when_asked(tree, option):
    status, received = run_on_terminal([option, "-r", "-o", "out", "pages"], tree)
    assert (status, received) == (0, b"")


def test_the_page_on_the_terminal_is_never_touched(tree):
    # Standard output on the terminal that would show the progress: the
    # page's last line has no line break, which an erase would have wiped.
    page = b"<html>\n<body>\n  a  b\n\tlast line"
    (tree / "page.html").write_bytes(page)
    status, received = run_on_terminal(["page.html"], tree, stdout=None)
    assert status == 0
    assert received == reference(page, 2, 6).replace(b"\n", b"\r\n")  # the terminal adds the CR


def test_no_progress_over_a_page_being_typed(tree):
    with open(tree / "out.html", "wb") as out:
        status, received = run_on_terminal([], tree, stdin=None, stdout=out, typed=b"<body>\nhi  there\n\x04")
    assert status == 0
    assert b"files" not in received and b"\x1b" not in received
    assert (tree / "out.html").read_bytes() == reference(b"<body>\nhi  there\n", 2, 6)


def test_no_progress_when_stderr_is_a_file(tree):
    with open(tree / "err", "wb") as err:
        status = subprocess.run([CLI, "-r", "-o", "out", "pages"], cwd=tree, stderr=err).returncode
    assert status == 0
    assert (tree / "err").read_bytes() == b""


@pytest.mark.parametrize("arguments", [["-r", "-o", "out", "pages"], ["pages/0.html"]])
def test_progress_asked_for_elsewhere_is_plain_lines(tree, arguments):
    # Into a file, and onto the terminal that standard output shares: lines
    # without a control code, the last one with the totals.
    with open(tree / "log", "wb") as log:
        status = subprocess.run([CLI, "--progress", *arguments], cwd=tree, stdout=subprocess.DEVNULL,
                                stderr=log).returncode
    assert status == 0
    lines = (tree / "log").read_bytes().splitlines(keepends=True)
    assert lines and all(PLAIN_LINE.fullmatch(line) for line in lines), lines
    assert lines[-1].startswith(b"3/3 files" if len(arguments) > 1 else b"1/1 files")

    status, received = run_on_terminal(["--progress", "pages/0.html"], tree, stdout=None)
    assert status == 0
    assert b"\x1b" not in received and b"1/1 files, " in received
    assert received.startswith(reference((tree / "pages/0.html").read_bytes(), 2, 6).replace(b"\n", b"\r\n"))


def test_failure_lines_stand_apart_from_the_progress_line(tree):
    status, received = run_on_terminal(["-o", "out", "missing.html", "pages/0.html"], tree)
    assert status == 1
    assert CLEAR + b"pagefilter-cli: missing.html: No such file or directory\r\n" in received
