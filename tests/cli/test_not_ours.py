"""What pagefilter-cli must leave alone: special files, files outside the
tree it walks, files that are not pages, another run's temporary files, the
caller's signal dispositions and descriptors, a replaced file's access
control list, attributes and group. Each case runs the program as a whole
process on files made for it."""
import os
import pwd
import grp
import random
import signal
import stat
import subprocess
import threading
import time

import pytest

from conftest import CLI, reference, run_cli, temporaries
from held import release, start_held, wait_until_held

PAGE = b"<html>\t<head>  </head>\n<BODY>\r\na  b<!-- c -->\r\nd\r\n"
# A page whose second pass differs from its first: a dropped break leaves
# two spaces that a second pass collapses.
TWICE = b"<body>\nword \n word\n"


def messages(result):
    return result.stderr.decode().splitlines()


def test_filtering_twice_changes_the_test_page():
    once = reference(TWICE, 2, 6)
    assert reference(once, 2, 6) != once


# ---- 1. Special files are never replaced -----------------------------------

def test_a_destination_that_is_no_regular_file_is_refused_and_left_alone(scratch):
    (scratch / "page.html").write_bytes(PAGE)
    os.mkfifo(scratch / "fifo.html")
    (scratch / "out").mkdir()
    os.mkfifo(scratch / "out" / "page.html")
    specials = ["fifo.html", "out/page.html"]
    if os.geteuid() == 0:
        os.mknod(scratch / "null", 0o666 | stat.S_IFCHR, os.makedev(1, 3))
        specials.append("null")
    for arguments, refused in ([["-i", "fifo.html"], "fifo.html"], [["-o", "out", "page.html"], "out/page.html"],
                               [["-i", "null"], "null"]):
        if refused not in specials:
            continue
        result = run_cli(*arguments, cwd=scratch, timeout=30)
        assert result.returncode == 1, arguments
        assert messages(result) == [f"pagefilter-cli: {refused}: not a regular file"], arguments
    assert stat.S_ISFIFO(os.lstat(scratch / "fifo.html").st_mode)
    assert stat.S_ISFIFO(os.lstat(scratch / "out" / "page.html").st_mode)
    if "null" in specials:
        assert stat.S_ISCHR(os.lstat(scratch / "null").st_mode)
    assert temporaries(scratch) == []


# ---- 2. In place: each file once, and never through a link out of the tree --

def test_in_place_filters_each_file_once_whatever_names_reach_it(scratch):
    site = scratch / "site"
    site.mkdir()
    (site / "a.html").write_bytes(TWICE)
    (site / "b.html").write_bytes(TWICE)
    os.symlink("a.html", site / "link-to-a.html")
    # The same file by a relative and an absolute name, and through a link.
    result = run_cli("-r", "-i", "site", str(site), str(site / "b.html"), "site/b.html", cwd=scratch)
    assert result.returncode == 0, result.stderr
    assert (site / "a.html").read_bytes() == reference(TWICE, 2, 6)
    assert (site / "b.html").read_bytes() == reference(TWICE, 2, 6)
    assert os.readlink(site / "link-to-a.html") == "a.html"


def test_in_place_a_file_with_hard_links_is_filtered_once_and_stays_one_file(scratch):
    site = scratch / "site"
    (site / "x").mkdir(parents=True)
    (site / "a.html").write_bytes(TWICE)
    os.link(site / "a.html", site / "x" / "b.html")
    (site / "c.html").write_bytes(TWICE)
    result = run_cli("-r", "-i", "--stats", "site", cwd=scratch)
    assert result.returncode == 0, result.stderr
    lines = messages(result)
    assert lines[0] == "pagefilter-cli: site/x/b.html: a hard link to site/a.html: filtered once, the link kept"
    assert lines[1].startswith("pagefilter-cli: 2 files (0 failed), 1 hard links kept, ") and len(lines) == 2
    for name in ("a.html", "x/b.html", "c.html"):
        assert (site / name).read_bytes() == reference(TWICE, 2, 6), name
    assert os.stat(site / "a.html").st_ino == os.stat(site / "x" / "b.html").st_ino
    assert os.stat(site / "a.html").st_nlink == 2
    # When the file cannot be replaced, its other names are left as they are, and say so.
    os.chmod(site / "c.html", 0o444)
    os.link(site / "c.html", site / "x" / "d.html")
    result = run_cli("-i", "site/c.html", "site/x/d.html", cwd=scratch)
    assert result.returncode == 1
    assert messages(result) == ["pagefilter-cli: site/c.html: read-only file, not replaced",
                                "pagefilter-cli: site/x/d.html: left as it is: a hard link to site/c.html, which failed"]
    assert os.stat(site / "c.html").st_ino == os.stat(site / "x" / "d.html").st_ino


def test_an_output_that_is_a_symbolic_link_writes_the_file_it_names(scratch):
    # As cp and sed -i --follow-symlinks write: the target is replaced, the link stays.
    (scratch / "page.html").write_bytes(PAGE)
    (scratch / "out").mkdir()
    for link, target in (("link.html", "target.html"), ("out/page.html", "../elsewhere.html")):
        (scratch / link).parent.joinpath(target).write_bytes(b"old")
        os.symlink(target, scratch / link)
    for arguments in (["page.html", "-o", "link.html"], ["-o", "out/", "page.html"]):
        result = run_cli(*arguments, cwd=scratch)
        assert (result.returncode, result.stderr) == (0, b""), arguments
    for target in ("target.html", "elsewhere.html"):
        assert (scratch / target).read_bytes() == reference(PAGE, 2, 6), target
    assert os.readlink(scratch / "link.html") == "target.html"
    assert os.readlink(scratch / "out" / "page.html") == "../elsewhere.html"
    # A link that leads nowhere is not written through.
    os.symlink("nowhere.html", scratch / "dangling.html")
    result = run_cli("page.html", "-o", "dangling.html", cwd=scratch)
    assert result.returncode == 1
    assert messages(result) == ["pagefilter-cli: dangling.html: a symbolic link that leads nowhere, not written through"]
    assert os.readlink(scratch / "dangling.html") == "nowhere.html"
    assert not (scratch / "nowhere.html").exists() and temporaries(scratch) == []


def test_in_place_never_writes_through_a_link_that_leaves_the_tree(scratch):
    outside = scratch / "outside.html"
    outside.write_bytes(PAGE)
    site = scratch / "site"
    site.mkdir()
    (site / "inside.html").write_bytes(PAGE)
    os.symlink(outside, site / "leak.html")
    result = run_cli("-r", "-i", "site", cwd=scratch)
    assert result.returncode == 1
    assert messages(result) == ["pagefilter-cli: site/leak.html: a link out of the tree: not written through"]
    assert outside.read_bytes() == PAGE
    assert (site / "inside.html").read_bytes() == reference(PAGE, 2, 6)
    # Read into another tree, the link is only read.
    result = run_cli("-r", "-o", "copy", "site", cwd=scratch)
    assert result.returncode == 0, result.stderr
    assert (scratch / "copy" / "leak.html").read_bytes() == reference(PAGE, 2, 6)
    assert outside.read_bytes() == PAGE


# ---- 3. What a walk takes ---------------------------------------------------

def test_a_walk_takes_pages_only_and_no_hidden_names(scratch):
    site = scratch / "site"
    files = {"index.html": PAGE, "b.HTM": PAGE, "c.xhtml": PAGE, "logo.png": b"\x89PNG\t\t  \n",
             "notes.txt": b"a  b", ".git/objects/ab/cdef": b"x\t\ty", ".hidden.html": PAGE,
             "sub/.env.html": PAGE, "sub/page.shtml": PAGE}
    for relative, data in files.items():
        (site / relative).parent.mkdir(parents=True, exist_ok=True)
        (site / relative).write_bytes(data)
    result = run_cli("-r", "-i", "site", cwd=scratch)
    assert result.returncode == 0, result.stderr
    filtered = {"index.html", "b.HTM", "c.xhtml", "sub/page.shtml"}
    for relative, data in files.items():
        expected = reference(data, 2, 6) if relative in filtered else data
        assert (site / relative).read_bytes() == expected, relative


@pytest.mark.parametrize("rules,taken", [
    ([], ["X.HTML", "a.html", "d/b.html", "e.htm"]),
    (["--exclude", "d/"], ["X.HTML", "a.html", "e.htm"]),
    (["--include", "*"], ["X.HTML", "a.html", "c.txt", "d/b.html", "e.htm"]),
    (["--include", "*", "--exclude", "*.txt"], ["X.HTML", "a.html", "d/b.html", "e.htm"]),
    # The last match decides; letter case counts, in every glob.
    (["--exclude", "*.html", "--include", "a.html"], ["X.HTML", "a.html", "e.htm"]),
    (["--exclude", "*.[hH][tT][mM]*", "--include", "a.html"], ["a.html"]),
    (["--exclude", "*", "--include", "*/", "--include", "b.html"], ["d/b.html"]),
    (["--exclude", "**/b.html"], ["X.HTML", "a.html", "e.htm"]),
    # Dot names with --hidden, but the repository's store only when named.
    (["--hidden"], [".h.html", "X.HTML", "a.html", "d/b.html", "e.htm"]),
    (["--hidden", "--include", ".git/"], [".git/g.html", ".h.html", "X.HTML", "a.html", "d/b.html", "e.htm"]),
])
def test_include_exclude_and_hidden_choose_the_files(scratch, rules, taken):
    for relative in ["a.html", "c.txt", "d/b.html", ".h.html", "X.HTML", "e.htm", ".git/g.html"]:
        (scratch / "in" / relative).parent.mkdir(parents=True, exist_ok=True)
        (scratch / "in" / relative).write_bytes(PAGE)
    result = run_cli("-r", *rules, "-o", "out", "in", cwd=scratch)
    assert result.returncode == 0, result.stderr
    assert sorted(str(p.relative_to(scratch / "out")) for p in (scratch / "out").rglob("*") if p.is_file()) == taken


def test_a_walk_reports_what_it_cannot_filter(scratch):
    (scratch / "in").mkdir()
    (scratch / "in" / "page.html").write_bytes(PAGE)
    os.mkfifo(scratch / "in" / "fifo.html")
    os.symlink("nowhere", scratch / "in" / "dangling.html")
    result = run_cli("-r", "-o", "out", "in", cwd=scratch, timeout=30)
    assert result.returncode == 1
    assert sorted(messages(result)) == ["pagefilter-cli: in/dangling.html: No such file or directory",
                                        "pagefilter-cli: in/fifo.html: not a regular file"]
    assert (scratch / "out" / "page.html").read_bytes() == reference(PAGE, 2, 6)


def test_a_read_only_file_is_not_replaced_in_place(scratch):
    for name in ("read-only.html", "writable.html"):
        (scratch / name).write_bytes(PAGE)
    os.chmod(scratch / "read-only.html", 0o444)
    result = run_cli("-i", "read-only.html", "writable.html", cwd=scratch)
    assert result.returncode == 1
    assert messages(result) == ["pagefilter-cli: read-only.html: read-only file, not replaced"]
    assert (scratch / "read-only.html").read_bytes() == PAGE
    assert stat.S_IMODE(os.stat(scratch / "read-only.html").st_mode) == 0o444
    assert (scratch / "writable.html").read_bytes() == reference(PAGE, 2, 6)


# ---- 4. An output directory that holds an input ------------------------------

def test_an_output_directory_that_holds_the_input_is_a_usage_error(scratch):
    (scratch / "anc" / "in" / "in").mkdir(parents=True)
    (scratch / "anc" / "in" / "x.html").write_bytes(PAGE)
    (scratch / "anc" / "in" / "in" / "x.html").write_bytes(b"<body>\nother")
    for output in ("anc", "anc/in", "anc/../anc/"):
        result = run_cli("-r", "-o", output, "anc/in", cwd=scratch)
        assert result.returncode == 2, output
        assert "holds the input" in result.stderr.decode()
    assert (scratch / "anc" / "in" / "x.html").read_bytes() == PAGE
    # An output directory inside the walked tree is left out of the walk.
    result = run_cli("-r", "-o", "anc/in/out", "anc/in", cwd=scratch)
    assert result.returncode == 0, result.stderr
    result = run_cli("-r", "-o", "anc/in/out", "anc/in", cwd=scratch)
    assert result.returncode == 0, result.stderr
    assert sorted(p.name for p in (scratch / "anc" / "in" / "out").iterdir()) == ["in", "x.html"]


# ---- 5. Concurrent runs leave each other's temporary files alone ------------

def held_at_its_temporary_file(arguments, cwd, fifo):
    """A run of the program, held right after its temporary output file
    appears under its name, until release(fifo, run)."""
    process = start_held([os.environ["PAGEFILTER_CLI_PRELOADABLE"], *arguments], fifo, cwd=cwd,
                         stderr=subprocess.PIPE)
    held = wait_until_held(process, cwd)
    assert len(held) == 1, process.communicate(timeout=10) if process.poll() is not None else held
    return process


def test_a_temporary_file_is_never_seen_unlocked_by_another_run(scratch):
    # The first run is held at the moment its temporary file appears; a
    # second run writes the same destination and sweeps what it takes for
    # left over. Had the file appeared before it was locked, the sweep would
    # remove it and the first run's rename would fail.
    (scratch / "one.html").write_bytes(PAGE)
    (scratch / "other").mkdir()
    (scratch / "other" / "one.html").write_bytes(b"<body>\nother")
    first = held_at_its_temporary_file(["-o", "out/", "one.html"], scratch, scratch / "pause")
    try:
        held = temporaries(scratch)
        result = run_cli("-o", "out/", "other/one.html", cwd=scratch)
        assert result.returncode == 0, result.stderr
        assert temporaries(scratch) == held
    finally:
        release(scratch / "pause", first)
    _, errors = first.communicate(timeout=60)
    assert first.returncode == 0, errors
    assert (scratch / "out" / "one.html").read_bytes() == reference(PAGE, 2, 6)
    assert temporaries(scratch) == []


def test_two_loops_of_in_place_runs_on_one_file_all_succeed(scratch):
    (scratch / "a.html").write_bytes(PAGE * 100)
    failures = []

    def loop():
        for _ in range(150):
            result = run_cli("-i", "a.html", cwd=scratch)
            if result.returncode != 0:
                failures.append(result.stderr)

    threads = [threading.Thread(target=loop) for _ in range(2)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert failures == []
    assert temporaries(scratch) == []


# ---- 6. Signals the caller ignored stay ignored -------------------------------

def large_page(path, size=200_000_000):
    with open(path, "wb") as f:
        f.write(b"<html>\n<BODY>\n" + b"a  b\t<!-- c -->\n" * 1000)
        f.truncate(size)


@pytest.mark.parametrize("which", [signal.SIGHUP, signal.SIGINT])
def test_a_signal_ignored_at_start_does_not_end_the_run(scratch, which):
    large_page(scratch / "page.html")
    process = subprocess.Popen([CLI, "-o", "out/", "page.html"], cwd=scratch, stderr=subprocess.PIPE,
                               preexec_fn=lambda: signal.signal(which, signal.SIG_IGN))
    deadline = time.monotonic() + 60
    while not temporaries(scratch / "out") and time.monotonic() < deadline and process.poll() is None:
        time.sleep(0.001)
    process.send_signal(which)
    _, errors = process.communicate(timeout=300)
    assert process.returncode == 0, errors
    assert os.path.getsize(scratch / "out" / "page.html") > 0
    assert temporaries(scratch) == []


# ---- 7. Closed standard descriptors -------------------------------------------

def test_closed_standard_descriptors_are_never_taken_by_an_output(scratch):
    # Long enough that the progress line is redrawn while the output is open.
    large_page(scratch / "page.html", 400_000_000)
    closed = subprocess.run([CLI, "--progress", "--stats", "-o", "out/", "page.html"], cwd=scratch,
                            preexec_fn=lambda: (os.close(1), os.close(2)), timeout=300)
    assert closed.returncode == 0
    with open(scratch / "out" / "page.html", "rb") as output:
        assert b"files" not in output.read(1 << 16)  # no progress text at its start
    expected = subprocess.run([CLI, "page.html"], cwd=scratch, stdout=subprocess.PIPE, timeout=300).stdout
    assert os.path.getsize(scratch / "out" / "page.html") == len(expected)
    # A closed standard output is the write error it is.
    result = subprocess.run([CLI, "page.html"], cwd=scratch, stderr=subprocess.PIPE,
                            preexec_fn=lambda: os.close(1), timeout=120)
    assert result.returncode == 1
    assert messages(result) == ["pagefilter-cli: standard output: Bad file descriptor"]


# ---- 8. ACLs, attributes and the group are kept --------------------------------

def tool(*command):
    return subprocess.run(command, capture_output=True, text=True, check=False)


def test_in_place_keeps_the_acl_the_attributes_and_the_mask(scratch):
    page = scratch / "x.html"
    page.write_bytes(PAGE)
    os.chmod(page, 0o640)
    if tool("setfacl", "-m", "u:nobody:rw", str(page)).returncode != 0:
        pytest.skip("no ACLs on this file system (or no setfacl)")
    os.setxattr(page, "user.note", b"kept")
    before = tool("getfacl", "-c", str(page)).stdout
    assert "group::r--" in before and "mask::rw-" in before
    result = run_cli("-i", "x.html", cwd=scratch)
    assert result.returncode == 0, result.stderr
    assert page.read_bytes() == reference(PAGE, 2, 6)
    assert tool("getfacl", "-c", str(page)).stdout == before
    assert os.getxattr(page, "user.note") == b"kept"


def test_in_place_keeps_the_set_user_and_group_id_bits_where_owner_and_group_are_kept(scratch):
    # As cp -p: kept with the owner and the group they belong to.
    (scratch / "tool.html").write_bytes(PAGE)
    os.chmod(scratch / "tool.html", 0o6755)
    result = run_cli("-i", "tool.html", cwd=scratch)
    assert result.returncode == 0, result.stderr
    assert stat.S_IMODE(os.stat(scratch / "tool.html").st_mode) == 0o6755
    assert (scratch / "tool.html").read_bytes() == reference(PAGE, 2, 6)
    if os.geteuid() != 0:
        return
    # A group that the user may not give the new file: the set-group-ID bit
    # is not given to a file of another group.
    user = pwd.getpwnam("nobody")
    other = next((group for group in grp.getgrall() if group.gr_gid not in (0, user.pw_gid)
                  and user.pw_name not in group.gr_mem), None)
    if other is None:
        pytest.skip("no group that nobody is not in")
    os.chmod(scratch.parent, 0o755)
    os.chown(scratch, user.pw_uid, user.pw_gid)
    os.chown(scratch / "tool.html", user.pw_uid, other.gr_gid)
    os.chmod(scratch / "tool.html", 0o6775)
    result = run_cli("-i", "tool.html", cwd=scratch, user=user.pw_uid, group=user.pw_gid, extra_groups=[])
    assert result.returncode == 0, result.stderr
    info = os.stat(scratch / "tool.html")
    assert (info.st_uid, info.st_gid, stat.S_IMODE(info.st_mode)) == (user.pw_uid, user.pw_gid, 0o4775)


def test_in_place_keeps_a_group_that_the_user_belongs_to(scratch):
    if os.geteuid() != 0:
        pytest.skip("setting up a user with a second group needs root")
    user = pwd.getpwnam("nobody")
    group = grp.getgrnam("users") if "users" in [g.gr_name for g in grp.getgrall()] else None
    if group is None or group.gr_gid == user.pw_gid:
        pytest.skip("no group 'users' besides nobody's own")
    os.chmod(scratch, 0o777)
    os.chmod(scratch.parent, 0o755)
    page = scratch / "x.html"
    page.write_bytes(PAGE)
    os.chown(page, user.pw_uid, group.gr_gid)
    result = run_cli("-i", "x.html", cwd=scratch, user=user.pw_uid, group=user.pw_gid,
                     extra_groups=[group.gr_gid])
    assert result.returncode == 0, result.stderr
    assert page.read_bytes() == reference(PAGE, 2, 6)
    assert (os.stat(page).st_uid, os.stat(page).st_gid) == (user.pw_uid, group.gr_gid)


# ---- 9. SIGTERM at any moment leaves no temporary file ----------------------------

def test_sigterm_as_a_temporary_file_appears_removes_it(scratch):
    # The signal comes at the moment the file has its name: the run must
    # already know of it, and remove it before it ends. (A run that finishes
    # its short page before the signal's thread gets to it has renamed the
    # file into place: a complete output, and no file left either.)
    (scratch / "one.html").write_bytes(PAGE)
    run = held_at_its_temporary_file(["-o", "out/", "one.html"], scratch, scratch / "pause")
    run.send_signal(signal.SIGTERM)
    release(scratch / "pause", run)
    run.communicate(timeout=60)
    assert temporaries(scratch) == []
    assert run.returncode in (0, -signal.SIGTERM)
    output = scratch / "out" / "one.html"
    assert run.returncode == -signal.SIGTERM or output.exists()
    assert not output.exists() or output.read_bytes() == reference(PAGE, 2, 6)


def test_sigterm_at_random_moments_leaves_no_temporary_file(scratch):
    tree = scratch / "in"
    for index in range(600):
        folder = tree / f"d{index % 7}"
        folder.mkdir(parents=True, exist_ok=True)
        (folder / f"f{index}.html").write_bytes(PAGE * 20)
    rng = random.Random(9)
    for run in range(25):
        process = subprocess.Popen([CLI, "-j", "2", "-r", "-o", f"out{run}", "in"], cwd=scratch,
                                   stderr=subprocess.DEVNULL)
        time.sleep(rng.uniform(0, 0.05))
        process.send_signal(signal.SIGTERM)
        process.wait(timeout=60)
        assert process.returncode in (0, -signal.SIGTERM)
    assert temporaries(scratch) == []


# ---- 10. Nothing that is not a regular file is opened by the sweep ----------------

def test_a_fifo_named_like_a_temporary_file_blocks_nothing(scratch):
    (scratch / "page.html").write_bytes(PAGE)
    (scratch / "hang").mkdir()
    fifo = scratch / "hang" / ".page.html.pagefilter-tmp.AAAAAA"
    os.mkfifo(fifo)
    result = run_cli("-o", "hang", "page.html", cwd=scratch, timeout=60)
    assert result.returncode == 0, result.stderr
    assert (scratch / "hang" / "page.html").read_bytes() == reference(PAGE, 2, 6)
    assert stat.S_ISFIFO(os.lstat(fifo).st_mode)


# ---- Usability ----------------------------------------------------------------------

def test_output_file_or_directory(scratch):
    (scratch / "page.html").write_bytes(PAGE)
    (scratch / "dir").mkdir()
    cases = [
        (["-o", "small.html", "page.html"], "small.html"),        # one input: the file itself
        (["-o", "new/", "page.html"], "new/page.html"),            # a name ending in /: a directory
        (["-o", "dir", "page.html"], "dir/page.html"),             # an existing directory
        (["-o", "piped.html", "-"], "piped.html"),                 # standard input to a file
    ]
    for arguments, written in cases:
        result = run_cli(*arguments, cwd=scratch, stdin=PAGE)
        assert result.returncode == 0, (arguments, result.stderr)
        assert (scratch / written).read_bytes() == reference(PAGE, 2, 6), arguments
    assert temporaries(scratch) == []


def test_a_repeated_option_takes_its_last_value_and_j0_is_one_per_processor(scratch):
    result = run_cli("-w", "0", "-w", "drop-tabs", "-b", "4", "-b", "7", "-j", "3", "-j", "0", stdin=PAGE)
    assert result.returncode == 0, result.stderr
    assert result.stdout == reference(PAGE, 1, 7)


def test_names_with_control_bytes_are_shown_escaped(scratch):
    result = run_cli("-o", "out", "line\nbreak.html", "bell\x07\\.html", cwd=scratch)
    assert result.returncode == 1
    assert sorted(messages(result)) == ["pagefilter-cli: bell\\x07\\\\.html: No such file or directory",
                                        "pagefilter-cli: line\\nbreak.html: No such file or directory"]
