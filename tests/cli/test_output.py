"""The output of pagefilter-cli is byte for byte the file program's, for the
same page and modes, whichever way the page comes in and goes out."""
import os
import random
import select
import subprocess
import threading
import time

import pytest

from conftest import CLI, MODE_PAIRS, TEST_PAGES, pages, reference, run_cli

PAGES = pages()
MODE_NAMES = {0: "collapse-spaces", 1: "drop-tabs", 2: "both", 3: "none",
              4: "strip-comments", 5: "join-lines", 6: "both", 7: "none"}


@pytest.mark.parametrize("whitespace,body", MODE_PAIRS)
def test_stdin_to_stdout_matches_the_file_program(scratch, whitespace, body):
    for name, page in PAGES.items():
        result = run_cli("-w", whitespace, "-b", body, stdin=page)
        assert result.returncode == 0, result.stderr
        assert result.stderr == b""
        assert result.stdout == reference(page, whitespace, body), name


@pytest.mark.parametrize("whitespace,body", [(2, 6), (0, 5), (1, 4)])
def test_large_page_through_a_pipe_matches_file_to_file(scratch, whitespace, body):
    """A page many times the read-ahead ring, written into the pipe in pieces
    of uneven sizes (some tiny), so that reads end anywhere and the ring wraps
    at odd places."""
    rng = random.Random(whitespace * 10 + body)
    page = TEST_PAGES.page("random-12000000")
    (scratch / "page.html").write_bytes(page)
    to_file = run_cli("-w", whitespace, "-b", body, "page.html", "-o", "file.html", cwd=scratch)
    assert to_file.returncode == 0, to_file.stderr
    expected = (scratch / "file.html").read_bytes()
    assert expected == TEST_PAGES.output("random-12000000", whitespace, body)

    process = subprocess.Popen([CLI, "-w", str(whitespace), "-b", str(body)], stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def feed():
        at = 0
        try:
            while at < len(page):
                size = rng.choice([1, 7, 4096, 65536, 65537, 300_000, 1_500_000])
                process.stdin.write(page[at:at + size])
                process.stdin.flush()
                at += size
        except BrokenPipeError:
            pass  # the output compared below tells what went wrong
        finally:
            process.stdin.close()

    writer = threading.Thread(target=feed)
    writer.start()
    stdout = process.stdout.read()
    stderr = process.stderr.read()
    writer.join()
    assert process.wait(timeout=120) == 0, stderr
    assert stderr == b""
    assert stdout == expected


def test_a_pipe_that_goes_quiet_gets_what_is_settled(scratch):
    """Part of a page, then a writer that waits (tail -f, a streamed
    response): what the filter has settled comes out while it waits, and the
    whole is the same bytes as ever."""
    first, rest = b"<html>\n<body>\nhi  there\n", b"and  more\n"
    process = subprocess.Popen([CLI], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        process.stdin.write(first)
        process.stdin.flush()
        got = b""
        deadline = time.monotonic() + 60
        while b"hi there" not in got and time.monotonic() < deadline:
            if select.select([process.stdout], [], [], 1)[0]:
                got += os.read(process.stdout.fileno(), 65536)
        assert b"hi there" in got  # what a later line could not change
        process.stdin.write(rest)
        process.stdin.close()
        got += process.stdout.read()
        assert process.wait(timeout=60) == 0, process.stderr.read()
    finally:
        process.kill()
        process.wait()
    assert got == reference(first + rest, 2, 6)


@pytest.mark.parametrize("jobs", [1, 4])
@pytest.mark.parametrize("whitespace,body", MODE_PAIRS)
def test_tree_matches_the_file_program(scratch, whitespace, body, jobs):
    tree = scratch / "pages"
    for index, (name, page) in enumerate(PAGES.items()):
        # Spread over nested directories: the layout must come out the same.
        folder = tree / f"d{index % 3}" / ("deep" if index % 2 else "")
        folder.mkdir(parents=True, exist_ok=True)
        (folder / f"{name}.html").write_bytes(page)
    out = scratch / "out"
    result = run_cli("-r", "-j", jobs, "-w", MODE_NAMES[whitespace], "-b", MODE_NAMES[body],
                     "-o", out, tree)
    assert result.returncode == 0, result.stderr
    assert (result.stdout, result.stderr) == (b"", b"")
    inputs = sorted(p.relative_to(tree) for p in tree.rglob("*") if p.is_file())
    outputs = sorted(p.relative_to(out) for p in out.rglob("*") if p.is_file())
    assert outputs == inputs
    for relative in inputs:
        assert (out / relative).read_bytes() == reference((tree / relative).read_bytes(), whitespace,
                                                          body), relative


def test_single_file_goes_to_stdout_and_defaults_are_2_and_6(scratch):
    page = PAGES["example"]
    (scratch / "page.html").write_bytes(page)
    result = run_cli("page.html", cwd=scratch)
    assert result.returncode == 0, result.stderr
    assert result.stdout == reference(page, 2, 6)
    assert result.stdout != page  # the example changes in these modes


def test_in_place_replaces_each_file_and_keeps_its_permissions(scratch):
    names = ["example", "random-5000", "random-1200000"]
    for mode, name in zip((0o640, 0o600, 0o755), names):
        path = scratch / name
        path.write_bytes(PAGES[name])
        path.chmod(mode)
    result = run_cli("-i", "-j", 2, *names, cwd=scratch)
    assert result.returncode == 0, result.stderr
    for mode, name in zip((0o640, 0o600, 0o755), names):
        path = scratch / name
        assert path.read_bytes() == reference(PAGES[name], 2, 6), name
        assert path.stat().st_mode & 0o7777 == mode, name
    assert sorted(p.name for p in scratch.iterdir()) == sorted(names)


def test_in_place_through_a_symlink_replaces_the_file_it_names(scratch):
    (scratch / "real.html").write_bytes(PAGES["example"])
    (scratch / "link.html").symlink_to("real.html")
    result = run_cli("-i", "link.html", cwd=scratch)
    assert result.returncode == 0, result.stderr
    assert (scratch / "link.html").is_symlink()
    assert (scratch / "real.html").read_bytes() == reference(PAGES["example"], 2, 6)


def test_stats_line_counts_files_and_bytes(scratch):
    page = PAGES["random-200001"]
    for name in ("a", "b"):
        (scratch / name).write_bytes(page)
    result = run_cli("--stats", "-o", "out", "a", "b", cwd=scratch)
    assert result.returncode == 0, result.stderr
    expected = reference(page, 2, 6)
    line = result.stderr.decode()
    assert line.startswith(f"pagefilter-cli: 2 files (0 failed), {2 * len(page)} bytes in, "
                           f"{2 * len(expected)} bytes out, "), line
    assert line.endswith(" s\n") and line.count("\n") == 1


# --safe reaches the library whichever way the page comes in and goes out:
# a page on which the profiles differ (worked by hand), and the same
# invocation without it gives the file program's bytes.
SAFE_PAGE = b"<head>\n<body>\n<pre>a  b\tc</pre>\nd\te  f<!-- g -->\n"
SAFE_OUTPUTS = {  # modes: (with --safe, without)
    (): (b"<head>\n<body>\n<pre>a  b\tc</pre> d e f\n", b"<head>\n<body>\n<pre>a bc</pre>de f"),
    ("-w", "drop-tabs", "-b", "join-lines"): (b"<head>\n<body>\n<pre>a  b\tc</pre> d e  f<!-- g -->\n",
                                              b"<head>\n<body>\n<pre>a  bc</pre>de  f<!-- g -->"),
}


def _through_stdin(scratch, options):
    result = run_cli(*options, stdin=SAFE_PAGE)
    return result, result.stdout


def _file_to_file(scratch, options):
    (scratch / "in.html").write_bytes(SAFE_PAGE)
    result = run_cli(*options, scratch / "in.html", "-o", scratch / "out.html")
    return result, (scratch / "out.html").read_bytes()


def _tree(scratch, options):
    (scratch / "tree" / "d").mkdir(parents=True)
    (scratch / "tree" / "d" / "page.html").write_bytes(SAFE_PAGE)
    result = run_cli(*options, "-r", "-o", scratch / "out", scratch / "tree")
    return result, (scratch / "out" / "d" / "page.html").read_bytes()


def _in_place(scratch, options):
    (scratch / "page.html").write_bytes(SAFE_PAGE)
    result = run_cli(*options, "-i", scratch / "page.html")
    return result, (scratch / "page.html").read_bytes()


@pytest.mark.parametrize("modes", list(SAFE_OUTPUTS), ids=["default modes", "modes 1 and 5"])
@pytest.mark.parametrize("run", [_through_stdin, _file_to_file, _tree, _in_place],
                         ids=["stdin", "file", "tree", "in place"])
def test_safe_gives_the_profiles_bytes(tmp_path, run, modes):
    for safe, expected in zip((True, False), SAFE_OUTPUTS[modes]):
        scratch = tmp_path / ("safe" if safe else "exact")
        scratch.mkdir()
        result, output = run(scratch, [*modes, *(["--safe"] if safe else [])])
        assert result.returncode == 0, result.stderr
        assert output == expected, safe
