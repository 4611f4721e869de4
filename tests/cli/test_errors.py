"""Every way a run can fail: the message, the exit code, the other files
going on, the earlier output left as it was, and no temporary file left."""
import os
import pathlib
import pwd
import subprocess

import pytest

from conftest import CLI, reference, run_cli, temporaries

PAGE = b"<html>\t<head>  </head>\n<BODY>\r\na  b<!-- c -->\r\nd\r\n"
OLD = b"earlier output\n"


def nobody():
    """As root, the user the permission cases run as (root reads and writes
    anything); otherwise None: this process itself is restricted enough."""
    if os.geteuid() != 0:
        return None
    try:
        return pwd.getpwnam("nobody")
    except KeyError:
        pytest.skip("running as root without a user 'nobody': permission faults cannot be shown")


def run_restricted(scratch, *args):
    user = nobody()
    if user is None:
        return run_cli(*args, cwd=scratch)
    for path in [scratch, *scratch.rglob("*")]:
        os.lchown(path, user.pw_uid, user.pw_gid)
    return run_cli(*args, cwd=scratch, user=user.pw_uid, group=user.pw_gid, extra_groups=[])


@pytest.fixture
def layout(scratch):
    """good.html and an earlier out/ with an output for every name used."""
    (scratch / "good.html").write_bytes(PAGE)
    (scratch / "out").mkdir()
    for name in ("good.html", "bad.html"):
        (scratch / "out" / name).write_bytes(OLD)
    return scratch


def messages(result):
    return result.stderr.decode().splitlines()


def test_missing_file_is_reported_and_the_others_go_on(layout):
    result = run_cli("-o", "out", "bad.html", "good.html", cwd=layout)
    assert result.returncode == 1
    assert messages(result) == ["pagefilter-cli: bad.html: No such file or directory"]
    assert (layout / "out/bad.html").read_bytes() == OLD
    assert (layout / "out/good.html").read_bytes() == reference(PAGE, 2, 6)
    assert temporaries(layout) == []


def test_unreadable_file(layout):
    (layout / "bad.html").write_bytes(PAGE)
    (layout / "bad.html").chmod(0o200)
    result = run_restricted(layout, "-o", "out", "bad.html", "good.html")
    assert result.returncode == 1
    assert messages(result) == ["pagefilter-cli: bad.html: Permission denied"]
    assert (layout / "out/bad.html").read_bytes() == OLD
    assert (layout / "out/good.html").read_bytes() == reference(PAGE, 2, 6)
    assert temporaries(layout) == []


def test_unwritable_output_directory(layout):
    (layout / "out").chmod(0o555)
    result = run_restricted(layout, "-o", "out", "good.html")
    assert result.returncode == 1
    assert messages(result) == ["pagefilter-cli: out/good.html: Permission denied"]
    assert (layout / "out/good.html").read_bytes() == OLD
    assert temporaries(layout) == []


def test_an_output_directory_that_cannot_be_made_is_told_once(layout):
    for relative in ("pages/a.html", "pages/b.html", "pages/sub/c.html"):
        (layout / relative).parent.mkdir(parents=True, exist_ok=True)
        (layout / relative).write_bytes(PAGE)
    (layout / "locked").mkdir(mode=0o555)
    result = run_restricted(layout, "-r", "-o", "locked/dist", "pages")
    assert result.returncode == 1
    assert messages(result) == ["pagefilter-cli: locked/dist: Permission denied"]
    assert list((layout / "locked").iterdir()) == []
    # A file where a directory goes: that directory's files alone fail.
    (layout / "out" / "sub").write_bytes(OLD)
    result = run_cli("-r", "-o", "out", "pages", cwd=layout)
    assert result.returncode == 1
    assert messages(result) == ["pagefilter-cli: out/sub: Not a directory"]
    assert (layout / "out" / "sub").read_bytes() == OLD
    assert (layout / "out" / "b.html").read_bytes() == reference(PAGE, 2, 6)
    assert temporaries(layout) == []


def test_directory_without_recursive_is_reported(layout):
    (layout / "pages").mkdir()
    result = run_cli("-o", "out", "pages", "good.html", cwd=layout)
    assert result.returncode == 1
    assert messages(result) == ["pagefilter-cli: pages: Is a directory (-r walks it)"]
    assert (layout / "out/good.html").read_bytes() == reference(PAGE, 2, 6)


# Long enough that the error comes after several rounds of the read-ahead
# ring; the error falls inside a word, where nothing waits on later bytes.
READ_FAULT_PAGE = b"<html>\n<BODY>\n" + b"some  words\tand <!-- a comment -->\r\nshort\n" * 80000
READ_FAULT_AT = READ_FAULT_PAGE.index(b"words", 2_500_000) + 2


@pytest.mark.parametrize("source", ["pipe", "file"])
@pytest.mark.parametrize("target", ["standard output", "file"])
def test_read_error_half_way_through_standard_input(scratch, source, target):
    """Standard input fails with EIO after READ_FAULT_AT bytes: the error is
    reported as the input's, what came before it is written out (to standard
    output) or the earlier output is left as it was (a file)."""
    (scratch / "page.html").write_bytes(READ_FAULT_PAGE)
    (scratch / "out.html").write_bytes(OLD)
    environment = dict(os.environ, LD_PRELOAD=os.environ["PAGEFILTER_FAIL_READ_SHIM"],
                       PAGEFILTER_FAIL_READ_AFTER=str(READ_FAULT_AT))
    arguments = [] if target == "standard output" else ["-o", "out.html"]
    with open(scratch / "page.html", "rb") as page:
        options = dict(input=READ_FAULT_PAGE) if source == "pipe" else dict(stdin=page)
        result = subprocess.run([os.environ["PAGEFILTER_CLI_PRELOADABLE"], *arguments], cwd=scratch,
                                env=environment, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120,
                                **options)
    assert result.returncode == 1
    assert result.stderr == b"pagefilter-cli: standard input: Input/output error\n"
    if target == "standard output":
        assert result.stdout == reference(READ_FAULT_PAGE[:READ_FAULT_AT], 2, 6)
    else:
        assert result.stdout == b""
        assert (scratch / "out.html").read_bytes() == OLD
        assert temporaries(scratch) == []


def test_full_disk_as_standard_output():
    if not os.path.exists("/dev/full"):
        pytest.skip("no /dev/full")
    with open("/dev/full", "wb") as full:
        result = subprocess.run([CLI], input=PAGE, stdout=full, stderr=subprocess.PIPE, timeout=60)
    assert result.returncode == 1
    assert result.stderr == b"pagefilter-cli: standard output: No space left on device\n"


def test_full_disk_keeps_the_earlier_output(scratch):
    """A small file system fills up half-way through the output."""
    if os.geteuid() != 0:
        pytest.skip("mounting a small tmpfs needs root")
    disk = scratch / "disk"
    disk.mkdir()
    if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", str(disk)],
                      stderr=subprocess.DEVNULL).returncode != 0:
        pytest.skip("cannot mount a tmpfs here")
    try:
        (disk / "page.html").write_bytes(OLD)
        big = scratch / "page.html"
        big.write_bytes(b"<BODY>\n" + os.urandom(200000))
        result = run_cli("-o", disk, big)
        assert result.returncode == 1
        assert messages(result) == [f"pagefilter-cli: {disk}/page.html: No space left on device"]
        assert (disk / "page.html").read_bytes() == OLD
        assert temporaries(disk) == []
    finally:
        subprocess.run(["umount", str(disk)], check=True)


@pytest.mark.parametrize("arguments,names", [
    (["-w", "9"], ["--whitespace", "0-3, collapse-spaces, drop-tabs, both, none"]),
    (["--body", "both-ways"], ["--body", "4-7, strip-comments, join-lines, both, none"]),
    (["-b", "3"], ["--body", "4-7"]),
    (["--frobnicate"], ["--frobnicate"]),
    (["-j", "abc"], ["--jobs", "wants a number", "abc"]),
    (["-j", "5000"], ["--jobs", "0 to 4096"]),
    (["-o", "out", "-i", "good.html"], ["--in-place", "--output"]),
    (["-i"], ["-i needs the files"]),
    (["good.html", "good.html"], ["-o DIR or -i"]),
    (["-", "good.html"], ["standard input"]),
    (["-o", "out", "-"], ["standard input"]),
])
def test_usage_errors_are_one_line_and_exit_2(layout, arguments, names):
    result = run_cli(*arguments, cwd=layout)
    assert result.returncode == 2
    lines = messages(result)
    assert len(lines) == 1 and lines[0].startswith("pagefilter-cli: "), lines
    for name in names:
        assert name in lines[0]
    assert result.stdout == b""
    assert (layout / "out/good.html").read_bytes() == OLD


def test_same_file_in_and_out_is_refused(layout):
    result = run_cli("-o", ".", "good.html", cwd=layout)
    assert result.returncode == 1
    assert messages(result) == ["pagefilter-cli: good.html: input and output are the same file"]
    assert (layout / "good.html").read_bytes() == PAGE
    assert temporaries(layout) == []


def test_same_file_as_standard_output_is_refused(layout):
    with open(layout / "good.html", "ab") as appended:
        result = subprocess.run([CLI, "good.html"], cwd=layout, stdout=appended, stderr=subprocess.PIPE)
    assert result.returncode == 1
    assert messages(result) == ["pagefilter-cli: good.html: input and output are the same file"]
    assert (layout / "good.html").read_bytes() == PAGE


def test_two_inputs_for_one_output_are_refused(layout):
    (layout / "a").mkdir()
    (layout / "a/good.html").write_bytes(b"other")
    result = run_cli("-o", "out", "good.html", "a/good.html", cwd=layout)
    assert result.returncode == 1
    assert messages(result) == ["pagefilter-cli: a/good.html: same output out/good.html as good.html"]
    assert (layout / "out/good.html").read_bytes() == reference(PAGE, 2, 6)


def test_closed_pipe_is_a_write_error(scratch):
    page = scratch / "big.html"
    page.write_bytes(b"<BODY>\n" + b"word " * 2_000_000)
    reader = subprocess.Popen(["head", "-c", "10"], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL)
    result = subprocess.run([CLI, page], stdout=reader.stdin, stderr=subprocess.PIPE, timeout=60)
    reader.stdin.close()
    reader.wait()
    assert result.returncode == 1
    assert result.stderr == b"pagefilter-cli: standard output: Broken pipe\n"


def test_closed_pipe_ends_the_run_while_standard_input_stays_open():
    """Standard output is a pipe that nobody reads any more, and standard
    input stays open with nothing more to read after the first bytes: the
    run ends with the write error at once, not when the writer of its input
    closes it."""
    read_end, write_end = os.pipe()
    os.close(read_end)
    try:
        process = subprocess.Popen([CLI], stdin=subprocess.PIPE, stdout=write_end, stderr=subprocess.PIPE)
    finally:
        os.close(write_end)
    try:
        process.stdin.write(PAGE * 1000)
        process.stdin.flush()
        assert process.wait(timeout=60) == 1
        assert process.stderr.read() == b"pagefilter-cli: standard output: Broken pipe\n"
    finally:
        process.kill()
        process.wait()
        process.stdin.close()
