"""pagefilter.dask on a real cluster of two worker processes on this machine."""

from __future__ import annotations

import fcntl
import os
import random
import signal
import subprocess
import sys
import time
from pathlib import Path

import dask.bag
import distributed
import pytest

import pagefilter
import pagefilter.dask
from conftest import EXACT_FILTERED, SAFE_FILTERED, SAFE_PAGE, TEST_PAGES, small_pages
from held import start_held, wait_until_held


def _cluster() -> distributed.LocalCluster:
    # The workers are processes of their own: they import pagefilter through
    # the PYTHONPATH of this process's environment.
    # No dashboard; the scheduler's HTTP endpoint on a free port.
    return distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None,
                                    scheduler_kwargs={"dashboard_address": ":0"}, silence_logs=50)


@pytest.fixture(scope="module")
def client():
    with _cluster() as cluster, distributed.Client(cluster) as connected:
        yield connected


def _make_tree(root: Path, pages: int, seed: int, pool: list[bytes] | None = None) -> dict[str, bytes]:
    """Pages in nested folders (three levels), with names that need care; returns them by relative path.
    The pages are the shared small random pages (up to 6000 bytes), or `pool`'s, in turn."""
    rng = random.Random(seed)
    pool = pool or small_pages()
    made = {}
    for index in range(pages):
        folder = Path(*[f"d{rng.randint(0, 3)}" for _ in range(rng.randint(0, 3))])
        # Page names, as the walk takes them by default; some long enough to
        # share their first 200 bytes.
        name = rng.choice(["page", "p ä", "index", "a-very-long-name-" * 13]) + f"-{index}.html"
        relative = str(folder / name)
        page = pool[index % len(pool)]
        (root / folder).mkdir(parents=True, exist_ok=True)
        (root / relative).write_bytes(page)
        made[relative] = page
    return made


def _outputs(root: Path) -> dict[str, bytes]:
    return {str(path.relative_to(root)): path.read_bytes() for path in root.rglob("*") if path.is_file()}


def _leftovers(root: Path) -> list[Path]:
    return [path for path in root.rglob("*") if ".pagefilter-tmp." in path.name]


def test_filter_tree_writes_the_program_bytes_and_reports_failures(client, reference, tmp_path):
    source, target = tmp_path / "in", tmp_path / "out"
    source.mkdir()
    pages = _make_tree(source, 300, seed=1)
    # Files that cannot be filtered: a dangling link always; a file nobody may
    # read as well, where permissions hold (they do not for root).
    (source / "d1").mkdir(exist_ok=True)
    os.symlink(source / "nowhere", source / "d1" / "dangling.html")
    os.mkfifo(source / "d1" / "fifo.html")
    unreadable = ["d1/dangling.html", "d1/fifo.html"]
    # Left out: a link to a directory, what an unfinished output left, a name
    # that is no page's, and a hidden one.
    os.symlink(source / "d1", source / "link")
    (source / ".page.pagefilter-tmp.AbCdEf").write_bytes(b"partial")
    (source / "d1" / "picture.png").write_bytes(b"\x89PNG\t\t  ")
    (source / "d1" / ".hidden.html").write_bytes(b"<body>\n a  b")
    if os.geteuid() != 0:
        (source / "d2" / "locked.html").write_bytes(b"x")
        os.chmod(source / "d2" / "locked.html", 0)
        unreadable.append("d2/locked.html")

    report = pagefilter.dask.filter_tree(source, target, 2, 6, client=client, target_bytes=64 * 1024)

    written = _outputs(target)
    assert sorted(written) == sorted(pages)
    for relative, page in pages.items():
        assert written[relative] == reference(page, 2, 6), relative
    assert sorted(failure.path for failure in report.failed) == sorted(unreadable)
    assert all(any(reason in failure.reason for reason in ["No such file", "Permission", "not a regular file"])
               for failure in report.failed)
    assert (report.files, report.written) == (len(pages) + len(unreadable), len(pages))
    assert report.bytes_in == sum(map(len, pages.values()))
    assert report.bytes_out == sum(map(len, written.values()))
    assert report.tasks > 2 and not report.ok
    assert _leftovers(target) == []


def test_a_rerun_replaces_outputs_and_removes_leftovers_no_one_holds(client, tmp_path):
    source, target = tmp_path / "in", tmp_path / "out"
    source.mkdir()
    pages = _make_tree(source, 40, seed=2)
    first = pagefilter.dask.filter_tree(source, target, 0, 4, client=client)
    # What a run killed mid-write leaves, and the temporary file of a writer
    # that is still at work (it holds the lock), beside two of the outputs.
    # A temporary file's name carries its output's (a long one's is cut and
    # hashed: names of 200 bytes at most are taken here).
    names = [name for name in sorted(pages) if len(os.fsencode(os.path.basename(name))) <= 200]

    def temporary(relative: str, suffix: str) -> Path:
        return target / os.path.dirname(relative) / f".{os.path.basename(relative)}.pagefilter-tmp.{suffix}"

    stale = temporary(names[0], "Ab12Cd")
    held = temporary(names[1], "Zz99Yy")
    stale.write_bytes(b"partial")
    held.write_bytes(b"in progress")
    with open(held, "rb") as holder:
        fcntl.flock(holder, fcntl.LOCK_EX)
        second = pagefilter.dask.filter_tree(source, target, 0, 4, client=client)
        assert not stale.exists()
        assert held.exists()
    held.unlink()
    assert (second.written, second.bytes_out) == (first.written, first.bytes_out) == (40, second.bytes_out)
    assert _outputs(target) == {relative: pagefilter.filter(page, 0, 4) for relative, page in pages.items()}


def test_a_worker_killed_mid_run_changes_nothing(tmp_path):
    source, target = tmp_path / "in", tmp_path / "out"
    source.mkdir()
    # Every shared random page of up to 450000 bytes: some 400 files, in
    # tasks of 16 KiB, so that many are queued when the worker is killed.
    pool = [page for page in TEST_PAGES.pages(kinds=("small", "random")).values() if len(page) <= 450_000]
    pages = _make_tree(source, 400, seed=3, pool=pool)
    killed = []

    with _cluster() as cluster, distributed.Client(cluster) as client:
        victim = sorted(client.run(os.getpid).items())[0]

        def kill_once(report: pagefilter.dask.TreeReport) -> None:
            # After the first task's result: the other tasks are queued or
            # running, and the finished ones' results still sit in the workers.
            if not killed:
                os.kill(victim[1], signal.SIGKILL)
                killed.append(report.written)

        report = pagefilter.dask.filter_tree(source, target, 2, 6, client=client, target_bytes=16 * 1024,
                                             progress=kill_once)
        assert killed and killed[0] < len(pages)

    assert report.ok and report.written == len(pages)
    assert _outputs(target) == {relative: pagefilter.filter(page) for relative, page in pages.items()}
    assert _leftovers(target) == []


def test_map_bytes_filters_a_bag_of_pages(client):
    pages = small_pages()[:50]
    bag = pagefilter.dask.map_bytes(dask.bag.from_sequence(pages, npartitions=4), whitespace=1, body=5)
    assert client.compute(bag).result() == [pagefilter.filter(page, 1, 5) for page in pages]
    with pytest.raises(ValueError):
        pagefilter.dask.map_bytes(dask.bag.from_sequence(pages), whitespace=9)


def _tree_run(client, tmp_path: Path, safe: bool) -> bytes:
    (tmp_path / "in").mkdir()
    (tmp_path / "in" / "page.html").write_bytes(SAFE_PAGE)
    report = pagefilter.dask.filter_tree(tmp_path / "in", tmp_path / "out", client=client, safe=safe)
    assert report.ok, report
    return (tmp_path / "out" / "page.html").read_bytes()


def _bag_run(client, tmp_path: Path, safe: bool) -> bytes:
    bag = pagefilter.dask.map_bytes(dask.bag.from_sequence([SAFE_PAGE]), safe=safe)
    return client.compute(bag).result()[0]


def _command_run(client, tmp_path: Path, safe: bool) -> bytes:
    (tmp_path / "in").mkdir()
    (tmp_path / "in" / "page.html").write_bytes(SAFE_PAGE)
    done = _command("--scheduler", client.scheduler.address, *(["--safe"] if safe else []),
                    "-o", str(tmp_path / "out"), str(tmp_path / "in"))
    assert done.returncode == 0, done.stderr
    return (tmp_path / "out" / "page.html").read_bytes()


@pytest.mark.parametrize("run", [_tree_run, _bag_run, _command_run], ids=["filter_tree", "map_bytes", "command"])
def test_safe_gives_the_profiles_bytes(client, tmp_path, run):
    for safe, expected in ((True, SAFE_FILTERED), (False, EXACT_FILTERED)):
        scratch = tmp_path / str(safe)
        scratch.mkdir()
        assert run(client, scratch, safe) == expected, safe


def test_rules_and_hidden_choose_the_files_as_the_command_line_does(client, tmp_path):
    source = tmp_path / "in"
    for relative in ["a.html", "b.HTM", "c.txt", "drafts/d.html", ".e.html", "f/.g.html", "picture.png"]:
        (source / relative).parent.mkdir(parents=True, exist_ok=True)
        (source / relative).write_bytes(b"<body>\n a  b")
    chosen = {
        (): ["a.html", "b.HTM", "drafts/d.html"],
        ("- drafts/",): ["a.html", "b.HTM"],
        ("+ *", "- *.png"): ["a.html", "b.HTM", "c.txt", "drafts/d.html"],
        ("- *.html", "+ a.html"): ["a.html", "b.HTM"],  # the last match decides
    }
    for index, (rules, expected) in enumerate(chosen.items()):
        target = tmp_path / f"out{index}"
        report = pagefilter.dask.filter_tree(source, target, client=client, rules=rules)
        assert report.ok and sorted(_outputs(target)) == expected, rules
    report = pagefilter.dask.filter_tree(source, tmp_path / "hidden", client=client, hidden=True)
    assert sorted(_outputs(tmp_path / "hidden")) == [".e.html", "a.html", "b.HTM", "drafts/d.html", "f/.g.html"]
    with pytest.raises(ValueError, match="rule"):
        pagefilter.dask.filter_tree(source, tmp_path / "bad", client=client, rules=["*.txt"])


def test_filter_tree_refuses_bad_arguments(client, tmp_path):
    (tmp_path / "file").write_bytes(b"x")
    with pytest.raises(ValueError):
        pagefilter.dask.filter_tree(tmp_path, tmp_path / "out", 2, 9, client=client)
    with pytest.raises(ValueError):
        pagefilter.dask.filter_tree(tmp_path, tmp_path, client=client)
    # An output directory that holds the input: the run would write over
    # pages it has not read.
    (tmp_path / "p2" / "in").mkdir(parents=True)
    (tmp_path / "p2" / "in" / "x.html").write_bytes(b"<body>\nx")
    with pytest.raises(ValueError, match="holds the input"):
        pagefilter.dask.filter_tree(tmp_path / "p2" / "in", tmp_path / "p2", client=client)
    assert (tmp_path / "p2" / "in" / "x.html").read_bytes() == b"<body>\nx"
    with pytest.raises(NotADirectoryError):
        pagefilter.dask.filter_tree(tmp_path / "file", tmp_path / "out", client=client)
    with pytest.raises(FileNotFoundError):
        pagefilter.dask.filter_tree(tmp_path / "missing", tmp_path / "out", client=client)


@pytest.mark.parametrize("arguments,named,error", [
    ({"safe": "yes"}, "filter_tree() argument 'safe' must be a bool, not 'str'", TypeError),
    ({"fsync": "no"}, "filter_tree() argument 'fsync' must be a bool, not 'str'", TypeError),
    ({"hidden": 1}, "filter_tree() argument 'hidden' must be a bool, not 'int'", TypeError),
    ({"target_bytes": "64M"}, "filter_tree() argument 'target_bytes' must be an int", TypeError),
    ({"target_bytes": 0}, "filter_tree() argument 'target_bytes' must be positive, not 0", ValueError),
    ({"whitespace": "2"}, "filter_tree() argument 'whitespace' must be an int", TypeError),
    ({"body": 2**32 + 6}, "filter_tree() argument 'body' must be a mode 4-7, not 4294967302", ValueError),
    ({"rules": "+ *"}, "filter_tree() argument 'rules' must be a sequence of '+ GLOB'", TypeError),
    ({"rules": [b"+ *"]}, "filter_tree() argument 'rules' must hold '+ GLOB' and '- GLOB' strings", TypeError),
    ({"client": "tcp://127.0.0.1:8786"}, "filter_tree() argument 'client' must be a distributed.Client", TypeError),
    ({"progress": "yes"}, "filter_tree() argument 'progress' must be a callable", TypeError),
    ({"dst": 3}, "filter_tree() argument 'dst' must be a path", TypeError),
])
def test_filter_tree_checks_every_argument_before_any_work(tmp_path, arguments, named, error):
    # No client is started, no directory made, no file read: the call fails
    # at once, naming the argument.
    (tmp_path / "in").mkdir()
    (tmp_path / "in" / "a.html").write_bytes(b"<body>\na  b")
    call = {"src": tmp_path / "in", "dst": tmp_path / "out", **arguments}
    with pytest.raises(error) as caught:
        pagefilter.dask.filter_tree(**call)
    assert str(caught.value).startswith(named), caught.value
    assert sorted(path.name for path in tmp_path.iterdir()) == ["in"]


def test_map_bytes_checks_its_modes_at_once(client):
    bag = dask.bag.from_sequence([b"<body>\na  b"])
    with pytest.raises(ValueError, match="must be a mode 0-3, not 4294967298"):
        pagefilter.dask.map_bytes(bag, 2**32 + 2)
    with pytest.raises(TypeError, match="map_bytes\\(\\) argument 'safe' must be a bool"):
        pagefilter.dask.map_bytes(bag, safe="yes")


def _command(*arguments: str) -> subprocess.CompletedProcess:
    return subprocess.run([sys.executable, "-m", "pagefilter.dask", *arguments],
                          capture_output=True, text=True, timeout=300, check=False)


def test_the_command_against_a_scheduler_and_on_its_own_cluster(client, tmp_path):
    source = tmp_path / "in"
    source.mkdir()
    pages = _make_tree(source, 60, seed=6)
    os.symlink("nowhere", source / "dangling.html")

    # Modes by name, as pagefilter-cli takes them.
    done = _command("--scheduler", client.scheduler.address, "-w", "collapse-spaces", "-b", "join-lines",
                    "-o", str(tmp_path / "a"), str(source))
    assert done.returncode == 1, done.stderr
    assert "failed     1" in done.stdout and "failed: dangling.html: " in done.stdout
    assert _outputs(tmp_path / "a") == {relative: pagefilter.filter(page, 0, 5) for relative, page in pages.items()}

    (source / "dangling.html").unlink()
    done = _command("--workers", "2", "-o", str(tmp_path / "b"), str(source))
    assert done.returncode == 0, done.stderr
    assert f"written    {len(pages)}" in done.stdout
    assert _outputs(tmp_path / "b") == {relative: pagefilter.filter(page) for relative, page in pages.items()}

    for wrong in (["-w", "5"], ["-b", "both-ways"]):
        refused = _command(*wrong, "-o", str(tmp_path / "c"), str(source))
        assert refused.returncode == 2 and "unknown mode" in refused.stderr, wrong


def test_ctrl_c_on_the_command_is_one_line_and_status_130(tmp_path):
    # Ctrl-C at a terminal reaches the whole foreground process group: the
    # command and its local cluster's worker processes. The workers are held
    # at the moment their first outputs appear, so the interrupt meets them
    # at work.
    source, target = tmp_path / "in", tmp_path / "out"
    source.mkdir()
    _make_tree(source, 20, seed=9)
    command = start_held([sys.executable, "-m", "pagefilter.dask", "--workers", "2", "-o", target, source],
                         tmp_path / "pause", stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)
    try:
        assert wait_until_held(command, tmp_path) or command.poll() is not None
        os.killpg(command.pid, signal.SIGINT)
        out, errors = command.communicate(timeout=300)
    finally:
        if command.poll() is None:
            os.killpg(command.pid, signal.SIGKILL)
            command.wait()
    assert (command.returncode, errors.decode(), out) == (130, "python3 -m pagefilter.dask: interrupted\n", b"")


def test_the_commands_progress_line_is_the_command_lines(capfd):
    # Drawn by the compiled module's ProgressLine, which pagefilter-cli draws with.
    progress = pagefilter.dask._Progress()
    progress(pagefilter.dask.TreeReport(files=3, written=1, bytes_in=1_000_000))
    progress(pagefilter.dask.TreeReport(files=3, written=1, bytes_in=2_000_000,
                                        failed=[pagefilter.dask.FailedFile("x.html", "gone")]))
    shown = ""
    deadline = time.monotonic() + 60
    while "2/3 files, 2.0 MB" not in shown and time.monotonic() < deadline:
        time.sleep(0.05)
        shown += capfd.readouterr().err
    progress.end()
    shown += capfd.readouterr().err
    assert shown.startswith("\r0/3 files, 0.0 MB, ") and "\r2/3 files, 2.0 MB, " in shown
    assert ", 1 failed" in shown and shown.endswith("\x1b[K\r\x1b[K") and "\n" not in shown


def test_the_commands_help_says_what_it_takes_and_every_status():
    done = _command("--help")
    assert done.returncode == 0, done.stderr
    text = " ".join(done.stdout.split())
    # It filters pages (HTML names), not every file under IN.
    assert "files named *.html, *.htm, *.xhtml and *.shtml" in text and "--include '*' takes every file" in text
    for status in ("0 when every file was written", "1 when any failed", "2 for a usage error",
                   "130 when interrupted"):
        assert status in text, status
    # The modes and defaults are the library's.
    assert "0 collapse-spaces, 1 drop-tabs, 2 both, 3 none (default 2)" in text
    assert "4 strip-comments, 5 join-lines, 6 both, 7 none (default 6)" in text
