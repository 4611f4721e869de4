"""The module on its own: bytes in memory, streams, files, errors and threads."""

from __future__ import annotations

import errno
import fcntl
import inspect
import os
import pydoc
import random
import re
import stat
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import pytest

import pagefilter
from conftest import EXACT_FILTERED, MODE_PAIRS, SAFE_FILTERED, SAFE_PAGE, TEST_PAGES, sample_pages, small_pages
from held import release, start_held, wait_until_held

PAGES = sample_pages()


@pytest.mark.parametrize("whitespace,body", MODE_PAIRS)
def test_every_mode_pair_gives_the_program_bytes(reference, whitespace, body):
    for name, page in PAGES.items():
        assert pagefilter.filter(page, whitespace, body) == reference(page, whitespace, body), name


def test_random_pages_against_the_program(reference):
    for page in small_pages()[:40]:
        for whitespace, body in MODE_PAIRS:
            assert pagefilter.filter(page, whitespace=whitespace, body=body) == reference(page, whitespace, body)


@pytest.mark.parametrize("size", [100, 100_000])  # kept under the GIL, and filtered without it
def test_bytes_bytearray_and_memoryview_give_the_same_bytes(size):
    page = TEST_PAGES.page(f"random-{size}")
    expected = pagefilter.filter(page)
    framed = bytearray(b"##" + page + b"##")
    inputs = {
        "bytearray": bytearray(page),
        "memoryview": memoryview(page),
        "memoryview slice": memoryview(framed)[2:-2],
    }
    for name, data in inputs.items():
        result = pagefilter.filter(data)
        assert type(result) is bytes, name
        assert result == expected, name
    assert framed == b"##" + page + b"##"  # the input is left as it was


def test_defaults_are_modes_2_and_6():
    page = PAGES["example"]
    assert pagefilter.filter(page) == pagefilter.filter(page, 2, 6)
    assert pagefilter.filter(page) != page
    stream = pagefilter.Filter()
    assert (stream.whitespace, stream.body) == (2, 6)


@pytest.mark.parametrize("whitespace,body", MODE_PAIRS)
def test_streaming_in_random_chunks_matches_one_call(whitespace, body):
    rng = random.Random(whitespace * 10 + body)
    stream = pagefilter.Filter(whitespace, body)
    for name in ["example", "random-1000", "random-70000", "random-200001"]:
        page = PAGES[name]
        pieces = []
        position = 0
        while position < len(page):
            size = rng.choice([0, 1, 2, 3, rng.randint(4, 400), rng.randint(400, 80_000)])
            chunk = page[position:position + size]
            pieces.append(stream.feed(rng.choice([bytes, bytearray, memoryview])(chunk)))
            position += size
        pieces.append(stream.finish())
        assert b"".join(pieces) == pagefilter.filter(page, whitespace, body), name
        stream.reset()


def test_mode_enums_are_the_library_table():
    assert [(mode.name, mode.value) for mode in pagefilter.WhitespaceMode] == [
        ("COLLAPSE_SPACES", 0), ("DROP_TABS", 1), ("BOTH", 2), ("NONE", 3)]
    assert [(mode.name, mode.value) for mode in pagefilter.BodyMode] == [
        ("STRIP_COMMENTS", 4), ("JOIN_LINES", 5), ("BOTH", 6), ("NONE", 7)]
    page = PAGES["example"]
    assert pagefilter.filter(page, pagefilter.WhitespaceMode.DROP_TABS, pagefilter.BodyMode.JOIN_LINES) == \
        pagefilter.filter(page, 1, 5)


def test_flush_hands_over_waiting_small_chunks_and_the_page_goes_on():
    stream = pagefilter.Filter(2, 6)
    page = b"<body>\n a  b\t<!-- x -->c<!-"
    assert stream.feed(page) == b""  # a small chunk waits to be gathered
    flushed = stream.flush()
    assert flushed == b"<body>\n a bc"  # all but the "<!-" that may yet open a comment
    assert stream.flush() == b""
    assert flushed + stream.feed(b"x") + stream.finish() == pagefilter.filter(page + b"x", 2, 6)


def test_feed_after_finish_needs_reset():
    stream = pagefilter.Filter(2, 6)
    first = stream.feed(b"<body>\n a  b\t<!-- x -->") + stream.finish()
    with pytest.raises(RuntimeError):
        stream.feed(b"more")
    stream.reset()
    assert stream.feed(b"<body>\n a  b\t<!-- x -->") + stream.finish() == first


@pytest.mark.parametrize("whitespace,body,bad", [
    (4, 6, "'whitespace' must be a mode 0-3, not 4"), (-1, 6, "'whitespace' must be a mode 0-3, not -1"),
    (2, 3, "'body' must be a mode 4-7, not 3"), (2, 8, "'body' must be a mode 4-7, not 8"),
    # Named as the caller gave them, however far out of range.
    (2**32 + 2, 6, "'whitespace' must be a mode 0-3, not 4294967298"),
    (2, -2**70, f"'body' must be a mode 4-7, not {-2**70}"),
])
def test_unknown_modes_are_value_errors(tmp_path, whitespace, body, bad):
    source = tmp_path / "page"
    source.write_bytes(b"page")
    calls = [
        lambda: pagefilter.filter(b"page", whitespace, body),
        lambda: pagefilter.Filter(whitespace, body),
        lambda: pagefilter.filter_file(source, tmp_path / "out", whitespace, body),
    ]
    for call in calls:
        with pytest.raises(ValueError, match=bad):
            call()
    assert not (tmp_path / "out").exists()


@pytest.mark.parametrize("call,named", [
    (lambda: pagefilter.filter("a str is text, not bytes"), "filter() argument 'data' must be a bytes-like"),
    (lambda: pagefilter.Filter().feed(None), "feed() argument 'chunk' must be a bytes-like"),
    (lambda: pagefilter.filter(b"page", "2"), "filter() argument 'whitespace' must be an int"),
    (lambda: pagefilter.filter(b"page", 2, 6.0), "filter() argument 'body' must be an int"),
    (lambda: pagefilter.Filter(whitespace=None), "Filter() argument 'whitespace' must be an int"),
    (lambda: pagefilter.filter_file(3, "out"), "filter_file() argument 'src' must be a path"),
    (lambda: pagefilter.filter_file("in", None), "filter_file() argument 'dst' must be a path"),
])
def test_a_wrong_type_is_a_type_error_that_names_the_argument(call, named):
    with pytest.raises(TypeError) as caught:
        call()
    assert str(caught.value).startswith(named), caught.value


def test_a_buffer_that_is_not_contiguous_is_refused():
    with pytest.raises(BufferError):
        pagefilter.filter(memoryview(b"a b c d")[::2])


def _filter_streamed(tmp_path: Path, **safe) -> bytes:
    stream = pagefilter.Filter(**safe)
    return b"".join([stream.feed(SAFE_PAGE[:20]), stream.feed(SAFE_PAGE[20:]), stream.finish()])


def _filter_file(tmp_path: Path, **safe) -> bytes:
    (tmp_path / "in.html").write_bytes(SAFE_PAGE)
    pagefilter.filter_file(tmp_path / "in.html", tmp_path / "out.html", **safe)
    return (tmp_path / "out.html").read_bytes()


@pytest.mark.parametrize("run", [lambda tmp_path, **safe: pagefilter.filter(SAFE_PAGE, **safe),
                                 _filter_streamed, _filter_file], ids=["filter", "Filter", "filter_file"])
def test_safe_gives_the_profiles_bytes(tmp_path, run):
    assert run(tmp_path, safe=True) == SAFE_FILTERED
    assert run(tmp_path, safe=False) == EXACT_FILTERED
    assert run(tmp_path) == EXACT_FILTERED


def _leftovers(directory: Path) -> list[str]:
    return [name for name in os.listdir(directory) if ".pagefilter-tmp." in name]


def test_filter_file_streams_a_file_and_counts_its_bytes(tmp_path):
    page = TEST_PAGES.page("random-3145733")  # 3 MiB + 5: several read blocks
    (tmp_path / "in.html").write_bytes(page)
    result = pagefilter.filter_file(tmp_path / "in.html", str(tmp_path / "out.html"), 0, 5)
    expected = pagefilter.filter(page, 0, 5)
    assert (tmp_path / "out.html").read_bytes() == expected
    assert result == pagefilter.FileResult(bytes_in=len(page), bytes_out=len(expected))
    assert _leftovers(tmp_path) == []


def test_filter_file_replaces_a_file_keeping_its_permissions(tmp_path):
    page = PAGES["example"]
    (tmp_path / "page").write_bytes(page)
    (tmp_path / "out").write_bytes(b"old and longer than the result" * 100)
    os.chmod(tmp_path / "out", 0o640)
    pagefilter.filter_file(tmp_path / "page", tmp_path / "out", fsync=True)
    assert (tmp_path / "out").read_bytes() == pagefilter.filter(page)
    assert stat.S_IMODE(os.stat(tmp_path / "out").st_mode) == 0o640
    # In place: the whole page is read before the rename.
    pagefilter.filter_file(tmp_path / "page", tmp_path / "page")
    assert (tmp_path / "page").read_bytes() == pagefilter.filter(page)
    assert _leftovers(tmp_path) == []


def test_filter_file_errors_name_both_paths_and_leave_nothing(tmp_path):
    (tmp_path / "page").write_bytes(b"<body>\n  x")
    (tmp_path / "kept").write_bytes(b"kept")
    (tmp_path / "folder").mkdir()
    cases = [
        # (source, destination, errno, strerror)
        (tmp_path / "missing", tmp_path / "kept", errno.ENOENT, os.strerror(errno.ENOENT)),
        (tmp_path / "folder", tmp_path / "kept", errno.EISDIR, os.strerror(errno.EISDIR)),
        (tmp_path / "page", tmp_path / "no" / "such", errno.ENOENT, os.strerror(errno.ENOENT)),
        (tmp_path / "page", tmp_path / "folder", errno.EISDIR, os.strerror(errno.EISDIR)),
        (tmp_path / "page", "/dev/null", errno.EINVAL, "not a regular file"),
    ]
    for source, destination, code, reason in cases:
        with pytest.raises(OSError) as caught:
            pagefilter.filter_file(source, destination)
        # As os.rename raises it: the source and the destination.
        assert caught.value.errno == code, (source, destination)
        assert (caught.value.filename, caught.value.filename2) == (str(source), str(destination))
        assert caught.value.strerror == reason
        assert (tmp_path / "kept").read_bytes() == b"kept"
        assert _leftovers(tmp_path) == []
        assert os.listdir(tmp_path / "folder") == []


def test_filter_file_writes_through_a_locked_temporary_beside_the_output(tmp_path):
    # A FIFO as the source holds filter_file mid-way, with its temporary file open.
    os.mkfifo(tmp_path / "fifo")
    output = tmp_path / "out"
    with ThreadPoolExecutor(max_workers=1) as pool:
        job = pool.submit(pagefilter.filter_file, tmp_path / "fifo", output)
        with open(tmp_path / "fifo", "wb") as writer:
            writer.write(b"<body>\n a  b")
            writer.flush()
            for _ in range(1000):
                temporaries = _leftovers(tmp_path)
                if temporaries:
                    break
                time.sleep(0.01)
            assert len(temporaries) == 1
            assert re.fullmatch(r"\.out\.pagefilter-tmp\.[A-Za-z0-9]{6}", temporaries[0])
            fd = os.open(tmp_path / temporaries[0], os.O_RDONLY)
            try:
                with pytest.raises(BlockingIOError):
                    fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
            finally:
                os.close(fd)
            assert not output.exists()
        assert job.result().bytes_in == len(b"<body>\n a  b")
    assert output.read_bytes() == pagefilter.filter(b"<body>\n a  b")
    assert _leftovers(tmp_path) == []


def test_filter_file_writes_through_a_symbolic_link_and_keeps_it(tmp_path):
    # As pagefilter-cli -o and -i, cp and sed -i --follow-symlinks do.
    (tmp_path / "page").write_bytes(b"<body>\n a  b")
    (tmp_path / "target").write_bytes(b"old")
    os.symlink("target", tmp_path / "link")
    pagefilter.filter_file(tmp_path / "page", tmp_path / "link")
    assert os.readlink(tmp_path / "link") == "target"
    assert (tmp_path / "target").read_bytes() == pagefilter.filter(b"<body>\n a  b")
    os.symlink("nowhere", tmp_path / "dangling")
    with pytest.raises(FileNotFoundError, match="leads nowhere"):
        pagefilter.filter_file(tmp_path / "page", tmp_path / "dangling")
    assert not (tmp_path / "nowhere").exists() and _leftovers(tmp_path) == []


def test_filter_file_refuses_a_destination_that_is_no_regular_file(tmp_path):
    (tmp_path / "page").write_bytes(b"<body>\n a  b")
    os.mkfifo(tmp_path / "fifo")
    specials = [tmp_path / "fifo"]
    if os.geteuid() == 0:
        os.mknod(tmp_path / "null", 0o666 | stat.S_IFCHR, os.makedev(1, 3))
        specials.append(tmp_path / "null")
    for special in specials:
        kind = stat.S_IFMT(os.lstat(special).st_mode)
        with pytest.raises(OSError, match="not a regular file"):
            pagefilter.filter_file(tmp_path / "page", special)
        with pytest.raises(OSError, match="not a regular file"):  # in place: refused before it is opened
            pagefilter.filter_file(special, special)
        assert stat.S_IFMT(os.lstat(special).st_mode) == kind
    assert _leftovers(tmp_path) == []


@pytest.mark.skipif(not os.environ.get("PAGEFILTER_CLI"), reason="needs pagefilter-cli, whose run sweeps")
def test_a_temporary_file_is_never_seen_unlocked_by_another_run(tmp_path):
    # filter_file is held at the moment its temporary file appears; a run of
    # the command line writes the same destination and sweeps what it takes
    # for left over. Had the file appeared before it was locked, the sweep
    # would remove it and filter_file's rename would fail.
    (tmp_path / "one").write_bytes(b"<body>\n one  one")
    (tmp_path / "two").write_bytes(b"<body>\n two  two")
    output = tmp_path / "out"
    fifo = tmp_path / "pause"
    script = "import sys, pagefilter; pagefilter.filter_file(sys.argv[1], sys.argv[2])"
    first = start_held([sys.executable, "-c", script, tmp_path / "one", output], fifo, stderr=subprocess.PIPE)
    try:
        held = [path.name for path in wait_until_held(first, tmp_path)]
        assert len(held) == 1, first.stderr.read() if first.poll() is not None else held
        (tmp_path / "other").mkdir()
        os.rename(tmp_path / "two", tmp_path / "other" / "out")
        swept = subprocess.run([os.environ["PAGEFILTER_CLI"], "-o", str(tmp_path) + "/", str(tmp_path / "other" / "out")],
                               capture_output=True, timeout=60, check=False)
        assert swept.returncode == 0, swept.stderr
        assert _leftovers(tmp_path) == held
    finally:
        release(fifo, first)
    _, errors = first.communicate(timeout=60)
    assert first.returncode == 0, errors
    assert output.read_bytes() == pagefilter.filter(b"<body>\n one  one")
    assert _leftovers(tmp_path) == []


def test_four_threads_give_the_bytes_of_one():
    # 24 of the shared random pages of 20000 to 1200000 bytes, each with a
    # mode pair of its own.
    sized = [page for page in TEST_PAGES.pages(kinds=("random",)).values() if 20_000 <= len(page) <= 1_200_000]
    pages = [sized[index % len(sized)] for index in range(24)]
    modes = [MODE_PAIRS[index % len(MODE_PAIRS)] for index in range(len(pages))]
    expected = [pagefilter.filter(page, *mode) for page, mode in zip(pages, modes)]

    def streamed(page: bytes, mode: tuple[int, int]) -> bytes:
        stream = pagefilter.Filter(*mode)
        return b"".join(stream.feed(page[start:start + 65_536]) for start in range(0, len(page), 65_536)) \
            + stream.finish()

    with ThreadPoolExecutor(max_workers=4) as pool:
        for _ in range(3):
            assert list(pool.map(lambda job: pagefilter.filter(job[0], *job[1]), zip(pages, modes))) == expected
            assert list(pool.map(lambda job: streamed(*job), zip(pages, modes))) == expected


def test_help_reads_well():
    text = pydoc.render_doc(pagefilter, renderer=pydoc.plaintext)
    for name in ["filter(data, /, whitespace=2, body=6, *, safe=False)", "class Filter", "filter_file(src",
                 "FileResult"]:
        assert name in text
    assert list(inspect.signature(pagefilter.filter).parameters) == ["data", "whitespace", "body", "safe"]
    assert pagefilter.__version__ == pagefilter.version()
