"""A process held at the moment its temporary output file appears under its
name, for as long as a test likes: the shim pause_after_create (loaded with
LD_PRELOAD from PAGEFILTER_PAUSE_SHIM) makes it wait there for a byte on a
FIFO. The tests of the command line, the Python module and Dask use it to
meet a run at that moment, without timing."""

from __future__ import annotations

import os
import subprocess
import time
from pathlib import Path

TIMEOUT = 60


def temporaries(directory: Path) -> list[Path]:
    """Every temporary output file under `directory`."""
    return sorted(path for path in Path(directory).rglob("*") if ".pagefilter-tmp." in path.name)


def start_held(command: list, fifo: Path, **popen) -> subprocess.Popen:
    """Starts `command` with the shim loaded, to be held on `fifo` (made here
    when missing). Further keywords go to subprocess.Popen; `env` is added to
    this process's environment."""
    if not os.path.exists(fifo):
        os.mkfifo(fifo)
    environment = dict(os.environ, **popen.pop("env", {}), LD_PRELOAD=os.environ["PAGEFILTER_PAUSE_SHIM"],
                       PAGEFILTER_PAUSE_FIFO=str(fifo), ASAN_OPTIONS="verify_asan_link_order=0")
    return subprocess.Popen([str(part) for part in command], env=environment, **popen)


def wait_until_held(process: subprocess.Popen, directory: Path, count: int = 1) -> list[Path]:
    """Waits until `count` temporary files stand under `directory` (or the
    process has ended) and returns them."""
    deadline = time.monotonic() + TIMEOUT
    while len(temporaries(directory)) < count and time.monotonic() < deadline and process.poll() is None:
        time.sleep(0.001)
    return temporaries(directory)


def release(fifo: Path, process: subprocess.Popen) -> None:
    """Lets a held process go on, once it waits on the FIFO; nothing when it
    has ended meanwhile."""
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline:
        try:
            writer = os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
        except OSError:  # no reader yet, or no more
            if process.poll() is not None:
                return
            time.sleep(0.001)
            continue
        try:
            os.write(writer, b"x")
        finally:
            os.close(writer)
        return
