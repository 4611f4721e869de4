"""Makes a set of test pages and the file program's output for each page in
every mode pair (laid out as reference.py reads them), then points LINK at it:

    make_reference.py PROGRAM WRITER SOURCE_DIR LINK

WRITER is pagefilter_test_pages. The set is made in a fresh directory beside
LINK and renamed into place when whole, so that no reader sees half of one and
two runs never share one; the link is then replaced in one step, and the sets
that no reader holds any more are removed."""

from __future__ import annotations

import fcntl
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

from reference import MODE_PAIRS

STALE = 24 * 3600  # seconds after which an unfinished set is taken to be a crashed run's
# Programs built for another processor run under the emulator that this
# names (a wrapper taking the program as its argument).
LAUNCHER = [os.environ["PAGEFILTER_TEST_LAUNCHER"]] if os.environ.get("PAGEFILTER_TEST_LAUNCHER") else []


def outputs(program: str, root: Path, name: str, work: Path) -> None:
    """Runs the program on one page in every mode pair, in `work`."""
    work.mkdir()
    page = (root / "pages" / name).read_bytes()
    (work / "abcx0_").write_bytes(page)
    for whitespace, body in MODE_PAIRS:
        (work / "config.ini").write_bytes(b"%d\n%d\n" % (whitespace, body))
        # With whitespace mode 3 the body stage reads "abcx1_" as it lies;
        # else the program writes it, as it writes "abcx2_".
        if whitespace == 3:
            (work / "abcx1_").write_bytes(page)
        done = subprocess.run([*LAUNCHER, program], cwd=work, capture_output=True, check=False)
        if done.returncode != 0:
            raise RuntimeError(f"{program} exited {done.returncode} on {name} in modes {whitespace} {body}: "
                               f"{(done.stdout + done.stderr).decode(errors='replace')}")
        os.rename(work / ("abcx1_" if body == 7 else "abcx2_"), root / "outputs" / f"{name}.{whitespace}{body}")
    shutil.rmtree(work)


def remove_unheld(link: Path) -> None:
    """Removes the sets beside `link` that it does not name and that no reader
    holds: each is moved aside while its lock is held, then removed."""
    for candidate in sorted(link.parent.glob(f"{link.name}.*")):
        if ".gone-" in candidate.name and time.time() - candidate.stat().st_mtime > STALE:
            shutil.rmtree(candidate, ignore_errors=True)  # a run that ended half-way through removing
            continue
        finished = ".set-" in candidate.name
        if not (finished or ".new-" in candidate.name) or candidate.is_symlink() or not candidate.is_dir():
            continue
        try:
            if not finished and time.time() - candidate.stat().st_mtime < STALE:
                continue  # another run at work on it
            descriptor = os.open(candidate / "lock", os.O_RDONLY | os.O_CLOEXEC)
        except FileNotFoundError:
            continue
        try:
            fcntl.flock(descriptor, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            os.close(descriptor)
            continue  # a reader holds it
        try:
            if link.is_symlink() and os.readlink(link) == candidate.name:
                continue
            doomed = Path(tempfile.mkdtemp(prefix=f"{link.name}.gone-", dir=link.parent))
            os.rename(candidate, doomed / "set")
        finally:
            os.close(descriptor)
        shutil.rmtree(doomed)


def main(program: str, writer: str, source: str, link_argument: str) -> None:
    started = time.monotonic()
    link = Path(link_argument).absolute()
    program = os.path.abspath(program)
    made = Path(tempfile.mkdtemp(prefix=f"{link.name}.new-", dir=link.parent))
    # Held until the link names the set: no other run removes it before.
    descriptor = os.open(made / "lock", os.O_RDONLY | os.O_CREAT | os.O_CLOEXEC, 0o644)
    fcntl.flock(descriptor, fcntl.LOCK_SH)
    try:
        subprocess.run([*LAUNCHER, writer, source, made], check=True)
        (made / "outputs").mkdir()
        names = [entry["name"] for entry in json.loads((made / "manifest.json").read_text())]
        # Largest first, so that the last pages to finish are small ones.
        names.sort(key=lambda name: -(made / "pages" / name).stat().st_size)
        with ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
            for _ in pool.map(lambda item: outputs(program, made, item[1], made / f"work-{item[0]}"),
                              enumerate(names)):
                pass
        finished = made.with_name(made.name.replace(".new-", ".set-", 1))
        os.rename(made, finished)
        made = finished
        pointer = link.with_name(made.name.replace(".set-", ".link-", 1))
        os.symlink(made.name, pointer)
        os.replace(pointer, link)
    except BaseException:
        shutil.rmtree(made, ignore_errors=True)
        raise
    finally:
        os.close(descriptor)
    remove_unheld(link)
    count = len(names)
    print(f"{count} pages, {count * len(MODE_PAIRS)} outputs in {link} -> {made.name} "
          f"({time.monotonic() - started:.1f} s)")


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit("usage: make_reference.py PROGRAM WRITER SOURCE_DIR LINK")
    main(*sys.argv[1:])
