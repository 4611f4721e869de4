"""A run killed in the middle of a large file leaves the earlier output
whole and at most a temporary file with a recognisable name, which the next
run ignores as input and removes when it writes the same destination."""
import os
import signal
import subprocess
import time

import pytest

from conftest import CLI, reference, run_cli, temporaries

OLD = b"earlier output\n"
LARGE = 300_000_000


def large_page(path):
    """300 MB, sparse past its first bytes: cheap to make, slow to filter."""
    with open(path, "wb") as f:
        f.write(b"<html>\n<BODY>\n" + b"a  b\t<!-- c -->\n" * 1000)
        f.truncate(LARGE)


def start_and_wait_for_output(arguments, cwd, temporary_dir):
    """Starts a run and returns it once its temporary output has grown."""
    process = subprocess.Popen([CLI, *map(str, arguments)], cwd=cwd, stderr=subprocess.PIPE)
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        found = temporaries(temporary_dir)
        if found and found[0].stat().st_size > 0:
            return process
        assert process.poll() is None, "the run ended before it could be interrupted"
        time.sleep(0.001)
    process.kill()
    pytest.fail("no temporary output appeared")


def test_sigkill_in_the_middle_leaves_the_earlier_output(scratch):
    large_page(scratch / "page.html")
    (scratch / "out").mkdir()
    (scratch / "out/page.html").write_bytes(OLD)
    process = start_and_wait_for_output(["-o", "out", "page.html"], scratch, scratch / "out")
    process.kill()
    process.wait()
    assert (scratch / "out/page.html").read_bytes() == OLD
    left = temporaries(scratch)
    assert len(left) == 1
    assert left[0].name.startswith(".page.html.pagefilter-tmp.")
    assert left[0].parent == scratch / "out"

    # The next run over the tree does not take it for a page, and writing the
    # same destination removes it.
    small = b"<BODY>\n x  y \n"
    (scratch / "page.html").write_bytes(small)
    result = run_cli("-r", "-o", "again", "out", cwd=scratch)
    assert result.returncode == 0, result.stderr
    assert sorted(p.name for p in (scratch / "again").iterdir()) == ["page.html"]
    result = run_cli("-o", "out", "page.html", cwd=scratch)
    assert result.returncode == 0, result.stderr
    assert (scratch / "out/page.html").read_bytes() == reference(small, 2, 6)
    assert temporaries(scratch) == []


def test_temporary_file_of_a_running_process_is_not_removed(scratch):
    large_page(scratch / "page.html")
    (scratch / "out").mkdir()
    first = start_and_wait_for_output(["-o", "out", "page.html"], scratch, scratch / "out")
    try:
        running = temporaries(scratch / "out")
        # Another run writes the same destination: its sweep finds the first
        # run's temporary file locked and must leave it alone.
        (scratch / "other").mkdir()
        (scratch / "other/page.html").write_bytes(b"x")
        result = run_cli("-o", "out", "other/page.html", cwd=scratch)
        assert result.returncode == 0, result.stderr
        assert temporaries(scratch / "out") == running
        assert (scratch / "out/page.html").read_bytes() == b"x"
    finally:
        first.kill()
        first.wait()


@pytest.mark.parametrize("which", [signal.SIGINT, signal.SIGTERM])
def test_interrupt_removes_the_temporary_file(scratch, which):
    large_page(scratch / "page.html")
    (scratch / "page.html").chmod(0o640)
    process = start_and_wait_for_output(["-i", "page.html"], scratch, scratch)
    process.send_signal(which)
    process.wait(timeout=30)
    assert process.returncode == -which
    assert temporaries(scratch) == []
    assert os.path.getsize(scratch / "page.html") == LARGE
