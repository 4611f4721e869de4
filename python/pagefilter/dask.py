"""Filter many pages on a Dask cluster.

filter_tree(src, dst, whitespace=2, body=6, client=None, target_bytes=64 MiB,
            rules=(), hidden=False)
    Filters the pages under the directory src (files named *.html, *.htm,
    *.xhtml, *.shtml; rules=["+ *"] for every file) into the same place under
    dst, in tasks of about target_bytes each, on the cluster of a
    distributed.Client (a local cluster of one worker process per processor
    when none is given). Returns a TreeReport.

map_bytes(bag, whitespace=2, body=6)
    Filters every page of a dask.bag of page bytes, for pipelines whose pages
    are records rather than files.

The same as a command:

    python3 -m pagefilter.dask [--scheduler tcp://HOST:8786] [-w 2] [-b 6]
        [--include GLOB] [--exclude GLOB] [--hidden] -o OUT IN

Every worker must be able to import pagefilter, and must see src and dst at
the same paths as the caller (shared storage).

Each output file is written to a temporary file beside it and renamed into
place when complete, and a task removes what an earlier, interrupted run of
itself left behind, so a task may run twice: Dask reruns the tasks of a
worker that dies, and the outputs come out the same.
"""

from __future__ import annotations

import argparse
import collections.abc
import contextlib
import logging
import multiprocessing.resource_tracker
import os
import signal
import stat
import sys
import time
import uuid
from dataclasses import dataclass, field
from typing import TYPE_CHECKING, Callable, Iterator, Optional, Sequence, Union

import distributed

import pagefilter
from pagefilter import _pagefilter

if TYPE_CHECKING:
    import dask.bag

__all__ = ["DEFAULT_TARGET_BYTES", "FailedFile", "TreeReport", "filter_tree", "local_client", "map_bytes", "main"]

MiB = 1 << 20
DEFAULT_TARGET_BYTES = 64 * MiB

# A task also pays for opening, creating and renaming each file, so it carries
# at most this many files, however small they are.
_MAX_FILES_PER_TASK = 20_000

# Tasks per worker thread that a tree is split into at least (when its files
# allow): with several each, a slow or lost task does not leave the others idle.
_TASKS_PER_THREAD = 4

StrPath = Union[str, "os.PathLike[str]"]
Progress = Callable[["TreeReport"], None]


@dataclass(frozen=True)
class FailedFile:
    """A file that was not written: its path relative to src, and why."""

    path: str
    reason: str


@dataclass
class TreeReport:
    """The outcome of filter_tree; str() gives the command's report.

    files: files found under src; written: those filtered and written under
    dst; bytes_in, bytes_out: bytes read from and written to the files
    written; tasks: tasks the files were grouped into; seconds: from the start
    of the listing to the last task's end; failed: every file not written,
    with the reason, by path.
    """

    files: int = 0
    written: int = 0
    bytes_in: int = 0
    bytes_out: int = 0
    seconds: float = 0.0
    tasks: int = 0
    failed: list[FailedFile] = field(default_factory=list)

    @property
    def ok(self) -> bool:
        """True when every file found was written."""
        return not self.failed

    def __str__(self) -> str:
        rate = self.bytes_in / self.seconds / 1e6 if self.seconds > 0 else 0.0
        lines = [
            f"files      {self.files}",
            f"written    {self.written}",
            f"failed     {len(self.failed)}",
            f"bytes in   {self.bytes_in}",
            f"bytes out  {self.bytes_out}",
            f"tasks      {self.tasks}",
            f"seconds    {self.seconds:.2f} ({rate:.1f} MB/s)",
        ]
        lines += [f"failed: {failure.path}: {failure.reason}" for failure in self.failed]
        return "\n".join(lines)


def _wrong_type(function: str, argument: str, wanted: str, value: object) -> TypeError:
    """TypeError("filter_tree() argument 'safe' must be a bool, not 'str'")."""
    return TypeError(f"{function}() argument '{argument}' must be {wanted}, not '{type(value).__name__}'")


def _check_flags(function: str, **flags: object) -> None:
    for argument, value in flags.items():
        if not isinstance(value, bool):
            raise _wrong_type(function, argument, "a bool", value)


def _path(function: str, argument: str, value: object) -> str:
    """A str path from a str or an os.PathLike of one."""
    path = value.__fspath__() if isinstance(value, os.PathLike) else value
    if not isinstance(path, str):
        raise _wrong_type(function, argument, "a path (str or os.PathLike)", value)
    return path


def _reason(error: BaseException) -> str:
    if isinstance(error, OSError):
        return str(error)
    return f"{type(error).__name__}: {error}"


def _rule(rule: str) -> tuple[bool, str]:
    """("+ GLOB" or "- GLOB") -> (include, GLOB)."""
    if len(rule) < 3 or rule[:2] not in ("+ ", "- "):
        raise ValueError(f"a rule is '+ GLOB' (take) or '- GLOB' (leave out), not {rule!r}")
    return rule[0] == "+", rule[2:]


def _list_tree(src: str, skip: os.stat_result, rules: Sequence[str] = (),
               hidden: bool = False) -> tuple[list[tuple[str, int]], list[FailedFile]]:
    """Files under src as (path relative to src, size), sorted, and what cannot be filtered.

    The walk is the command line's (pagefilter-cli -r): files named *.html,
    *.htm, *.xhtml and *.shtml, then the rules in order (the last that
    matches decides); no name that begins with a dot unless `hidden`;
    directories are entered, symbolic links to directories are not, and
    neither is the directory `skip` (dst, when it lies inside src);
    temporary files of unfinished outputs are left out; FIFOs, devices and
    links that lead nowhere are reported.
    """
    files, problems = _pagefilter._list_tree(src, (skip.st_dev, skip.st_ino), [_rule(rule) for rule in rules],
                                             hidden)
    files.sort()
    return files, [FailedFile(relative, reason) for relative, reason in problems]


def _group(files: Sequence[tuple[str, int]], target_bytes: int, min_tasks: int) -> list[list[str]]:
    """Consecutive runs of files (so a task's files share directories) of about target_bytes."""
    total = sum(size for _, size in files)
    goal = max(1, min(target_bytes, total // max(1, min_tasks)))
    groups: list[list[str]] = []
    current: list[str] = []
    current_bytes = 0
    for relative, size in files:
        if current and (current_bytes + size > goal or len(current) >= _MAX_FILES_PER_TASK):
            groups.append(current)
            current, current_bytes = [], 0
        current.append(relative)
        current_bytes += size
    if current:
        groups.append(current)
    return groups


def _filter_group(src: str, dst: str, relative_paths: Sequence[str], whitespace: int, body: int,
                  fsync: bool, safe: bool) -> list[tuple[str, int, int, Optional[str]]]:
    """One task: filters its files; returns (path, bytes in, bytes out, failure reason) for each."""
    results: list[tuple[str, int, int, Optional[str]]] = []
    made: set[str] = set()
    # What an interrupted run of these files left (the temporary files that
    # no running process holds locked).
    _pagefilter._remove_leftovers([os.path.join(dst, relative) for relative in relative_paths])
    for relative in relative_paths:
        target = os.path.join(dst, relative)
        try:
            parent = os.path.dirname(target)
            if parent not in made:
                os.makedirs(parent, exist_ok=True)
                made.add(parent)
            done = pagefilter.filter_file(os.path.join(src, relative), target, whitespace, body, fsync, safe=safe)
            results.append((relative, done.bytes_in, done.bytes_out, None))
        except Exception as error:  # noqa: BLE001 - every failure is reported per file
            results.append((relative, 0, 0, _reason(error)))
    return results


@contextlib.contextmanager
def local_client(workers: Optional[int] = None) -> Iterator[distributed.Client]:
    """A client of a cluster on this machine: one single-threaded worker process per processor.

    Ctrl-C at a terminal reaches the whole foreground process group, worker
    processes included. The cluster's threads are started with SIGINT
    blocked, and a signal mask passes on to the processes a thread starts
    (workers restarted later too), so the interrupt is the caller's alone:
    its KeyboardInterrupt closes the cluster, and no worker prints a
    traceback of its own.
    """
    # Started first: starting it would unblock SIGINT in the thread that
    # does (Python's resource tracker unblocks it once its process runs).
    multiprocessing.resource_tracker.ensure_running()
    blocked = signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGINT})
    try:
        # No dashboard (it needs bokeh); the scheduler's HTTP endpoint on a free port.
        cluster = distributed.LocalCluster(n_workers=workers or os.cpu_count() or 1, threads_per_worker=1,
                                           processes=True, dashboard_address=None,
                                           scheduler_kwargs={"dashboard_address": ":0"})
    finally:
        signal.pthread_sigmask(signal.SIG_SETMASK, blocked)
    with cluster, distributed.Client(cluster) as client:
        yield client


def filter_tree(src: StrPath, dst: StrPath, whitespace: int = _pagefilter._DEFAULT_WHITESPACE,
                body: int = _pagefilter._DEFAULT_BODY,
                client: Optional[distributed.Client] = None,
                target_bytes: int = DEFAULT_TARGET_BYTES, *, fsync: bool = False,
                progress: Optional[Progress] = None, rules: Sequence[str] = (),
                hidden: bool = False, safe: bool = False) -> TreeReport:
    """Filter the pages under src into the same paths under dst, on a Dask cluster.

    Which files are pages: those named *.html, *.htm, *.xhtml and *.shtml (any
    letter case), and no name that begins with a dot unless hidden=True. Each
    of `rules`, in order, takes ("+ GLOB") or leaves out ("- GLOB") what GLOB
    matches, as pagefilter-cli --include and --exclude do, the last that
    matches deciding: rules=["+ *"] takes every file, ["- drafts/"] leaves a
    directory out. safe=True applies the modes as pagefilter.filter(...,
    safe=True) does.

    Files are grouped into tasks of about target_bytes (fewer bytes when the
    tree is small, so that every worker thread gets several tasks). Each task
    filters its files with pagefilter.filter_file and writes them atomically;
    a task that runs again (after its worker died) gives the same outputs.
    Without a client, a local cluster with one worker process per processor
    is started and stopped again.

    Files that cannot be read or written do not stop the run: they are listed
    in the report's `failed`, with the reason. progress, when given, is called
    with the report so far after each task.

    Every argument is checked before any work: TypeError, naming the
    argument, for one of the wrong type; ValueError for an unknown mode or
    rule, a target_bytes that is not positive, or a dst that is src or holds
    it (the run would write over pages it has not read). OSError when src is
    not a directory or dst cannot be made.
    """
    function = "filter_tree"
    src = os.path.abspath(_path(function, "src", src))
    dst = os.path.abspath(_path(function, "dst", dst))
    whitespace, body = _pagefilter._check_modes(whitespace, body, function)
    if client is not None and not isinstance(client, distributed.Client):
        raise _wrong_type(function, "client", "a distributed.Client or None", client)
    if isinstance(target_bytes, bool) or not isinstance(target_bytes, int):
        raise _wrong_type(function, "target_bytes", "an int (bytes)", target_bytes)
    if target_bytes <= 0:
        raise ValueError(f"{function}() argument 'target_bytes' must be positive, not {target_bytes}")
    _check_flags(function, fsync=fsync, hidden=hidden, safe=safe)
    if progress is not None and not callable(progress):
        raise _wrong_type(function, "progress", "a callable or None", progress)
    if isinstance(rules, (str, bytes)) or not isinstance(rules, collections.abc.Iterable):
        raise _wrong_type(function, "rules", "a sequence of '+ GLOB' and '- GLOB' strings", rules)
    rules = list(rules)
    for rule in rules:
        if not isinstance(rule, str):
            raise TypeError(f"{function}() argument 'rules' must hold '+ GLOB' and '- GLOB' strings, "
                            f"not '{type(rule).__name__}'")
        _rule(rule)
    if not stat.S_ISDIR(os.stat(src).st_mode):
        raise NotADirectoryError(20, os.strerror(20), src)
    _check_tree(src, dst)
    os.makedirs(dst, exist_ok=True)
    if client is None:
        with local_client() as own:
            return _run(own, src, dst, whitespace, body, target_bytes, fsync, progress, rules, hidden, safe)
    return _run(client, src, dst, whitespace, body, target_bytes, fsync, progress, rules, hidden, safe)


def _run(client: distributed.Client, src: str, dst: str, whitespace: int, body: int,
         target_bytes: int, fsync: bool, progress: Optional[Progress], rules: Sequence[str],
         hidden: bool, safe: bool) -> TreeReport:
    started = time.perf_counter()
    files, failed = _list_tree(src, os.stat(dst), rules, hidden)
    report = TreeReport(files=len(files) + len(failed), failed=failed)
    threads = sum(client.nthreads().values()) or 1
    groups = _group(files, target_bytes, _TASKS_PER_THREAD * threads)
    report.tasks = len(groups)
    run = uuid.uuid4().hex
    futures = {
        client.submit(_filter_group, src, dst, group, whitespace, body, fsync, safe,
                      key=f"pagefilter-{run}-{index}"): group
        for index, group in enumerate(groups)
    }
    for future in distributed.as_completed(futures):
        try:
            results = future.result()
        except Exception as error:  # noqa: BLE001 - a task lost for good fails its files
            results = [(relative, 0, 0, f"task failed: {_reason(error)}") for relative in futures[future]]
        for relative, bytes_in, bytes_out, reason in results:
            if reason is None:
                report.written += 1
                report.bytes_in += bytes_in
                report.bytes_out += bytes_out
            else:
                report.failed.append(FailedFile(relative, reason))
        future.release()
        report.seconds = time.perf_counter() - started
        if progress is not None:
            progress(report)
    report.failed.sort(key=lambda failure: failure.path)
    report.seconds = time.perf_counter() - started
    return report


def _filter_record(page: bytes, whitespace: int, body: int, safe: bool) -> bytes:
    return pagefilter.filter(page, whitespace, body, safe=safe)


def map_bytes(bag: dask.bag.Bag, whitespace: int = _pagefilter._DEFAULT_WHITESPACE,
              body: int = _pagefilter._DEFAULT_BODY, *, safe: bool = False) -> dask.bag.Bag:
    """Filter every page of a dask.bag.Bag of bytes; returns the Bag of filtered bytes.

    The modes are checked now (TypeError, ValueError); the pages are filtered
    when the bag is computed, on whatever scheduler computes it.
    """
    whitespace, body = _pagefilter._check_modes(whitespace, body, "map_bytes")
    _check_flags("map_bytes", safe=safe)
    return bag.map(_filter_record, whitespace=whitespace, body=body, safe=safe)


# ---- the command -------------------------------------------------------------

def _size(text: str) -> int:
    units = {"k": 1 << 10, "m": 1 << 20, "g": 1 << 30}
    unit = units.get(text[-1:].lower(), 1)
    number = text[:-1] if unit != 1 else text
    try:
        value = int(number) * unit
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a size: {text!r} (bytes, or with K, M or G)") from None
    if value <= 0:
        raise argparse.ArgumentTypeError(f"not a positive size: {text!r}")
    return value


def _choices(table: Sequence[tuple[int, str]]) -> str:
    """"0 collapse-spaces, 1 drop-tabs, ...": what a mode option takes, from the library's table."""
    return ", ".join(f"{number} {name}" for number, name in table)


def _mode(stage: str) -> Callable[[str], int]:
    """Reads a mode as pagefilter-cli does, by the library's look-up: its number or its name."""
    def read(text: str) -> int:
        try:
            return _pagefilter._mode_number(stage, text)
        except ValueError as error:
            raise argparse.ArgumentTypeError(str(error)) from None
    return read


def _workers(text: str) -> int:
    try:
        value = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"wants a number of worker processes, not {text!r}") from None
    if value < 0:
        raise argparse.ArgumentTypeError(f"wants a number of worker processes (0: one per processor), not {value}")
    return value


class _RuleAction(argparse.Action):
    """--include and --exclude into one list, in the order given: "+ GLOB" and "- GLOB"."""

    def __init__(self, option_strings, dest, sign: str, **kwargs) -> None:
        super().__init__(option_strings, dest, **kwargs)
        self.sign = sign

    def __call__(self, parser, namespace, values, option_string=None) -> None:
        rules = list(getattr(namespace, self.dest) or [])
        rules.append(f"{self.sign} {values}")
        setattr(namespace, self.dest, rules)


def _check_tree(src: str, dst: str) -> None:
    """What filter_tree would refuse about the two directories, before any cluster starts."""
    _pagefilter._check_output_directory(dst, src)


class _Progress:
    """The command's progress line: pagefilter-cli's, drawn by the compiled module."""

    def __init__(self) -> None:
        self._line: Optional[_pagefilter._ProgressLine] = None
        self._told = (0, 0, 0)

    def __call__(self, report: TreeReport) -> None:
        if self._line is None:
            self._line = _pagefilter._ProgressLine(report.files, 0, "redraw")
        now = (report.written, len(report.failed), report.bytes_in)
        self._line.add(*(new - old for new, old in zip(now, self._told)))
        self._told = now

    def end(self) -> None:
        if self._line is not None:
            self._line.finish()


def _interrupted(signum: int, frame: object) -> None:
    """The command's Ctrl-C: a KeyboardInterrupt, once."""
    # A second Ctrl-C does not cut the closing of the cluster short.
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    # What the cluster's closing would log about workers that it ends.
    logging.getLogger("distributed").setLevel(logging.CRITICAL + 1)
    raise KeyboardInterrupt


def main(argv: Optional[Sequence[str]] = None) -> int:
    """The command; returns the exit status: 0 all written, 1 a file failed or the run could not be made,
    2 a usage error."""
    parser = argparse.ArgumentParser(
        prog="python3 -m pagefilter.dask",
        description="Filter the pages under IN into the same paths under OUT, on a Dask cluster. "
                    "The pages are the files named *.html, *.htm, *.xhtml and *.shtml (any letter case), "
                    "and no name that begins with a dot; --include and --exclude change that "
                    "(--include '*' takes every file). "
                    "Exit status: 0 when every file was written, 1 when any failed or the run could not "
                    "be made, 2 for a usage error (an unknown option or mode, an output directory that "
                    "holds IN), 130 when interrupted.")
    parser.add_argument("input", metavar="IN", help="directory of pages")
    parser.add_argument("-o", "--output", metavar="OUT", required=True, help="output directory")
    parser.add_argument("-w", "--whitespace", type=_mode("whitespace"), default=_pagefilter._DEFAULT_WHITESPACE,
                        metavar="MODE", help=f"whitespace mode: {_choices(_pagefilter._WHITESPACE_MODES)} "
                                             f"(default {_pagefilter._DEFAULT_WHITESPACE})")
    parser.add_argument("-b", "--body", type=_mode("body"), default=_pagefilter._DEFAULT_BODY, metavar="MODE",
                        help=f"body mode: {_choices(_pagefilter._BODY_MODES)} (default {_pagefilter._DEFAULT_BODY})")
    parser.add_argument("--scheduler", metavar="ADDRESS",
                        help="scheduler to run on, e.g. tcp://HOST:8786 (default: a local cluster)")
    parser.add_argument("--workers", type=_workers, metavar="N",
                        help="worker processes of the local cluster (default and 0: one per processor)")
    parser.add_argument("--include", dest="rules", action=_RuleAction, sign="+", metavar="GLOB",
                        help="also take what GLOB matches (repeatable; the last match decides)")
    parser.add_argument("--exclude", dest="rules", action=_RuleAction, sign="-", metavar="GLOB",
                        help="leave out what GLOB matches (repeatable; the last match decides)")
    parser.add_argument("--hidden", action="store_true", help="take names that begin with a dot too")
    parser.add_argument("--safe", action="store_true",
                        help="apply the modes only where nothing a reader of the page sees changes")
    parser.add_argument("--target-bytes", type=_size, default=DEFAULT_TARGET_BYTES, metavar="SIZE",
                        help="bytes of pages per task, e.g. 64M (default)")
    parser.add_argument("--fsync", action="store_true", help="flush every output to disk before its rename")
    args = parser.parse_args(argv)

    progress = _Progress() if sys.stderr.isatty() else None
    try:
        # Checked before a cluster starts: a usage error costs nothing.
        _check_tree(args.input, args.output)
        with contextlib.ExitStack() as stack:
            if args.scheduler:
                client = stack.enter_context(distributed.Client(args.scheduler))
            else:
                client = stack.enter_context(local_client(args.workers or None))
            report = filter_tree(args.input, args.output, args.whitespace, args.body, client,
                                 args.target_bytes, fsync=args.fsync, progress=progress,
                                 rules=args.rules or (), hidden=args.hidden, safe=args.safe)
    except KeyboardInterrupt:
        if progress is not None:
            progress.end()
        print(f"{parser.prog}: interrupted", file=sys.stderr)
        return 130
    except (OSError, ValueError) as error:
        if progress is not None:
            progress.end()
        print(f"{parser.prog}: {_reason(error)}", file=sys.stderr)
        return 2 if isinstance(error, ValueError) else 1
    if progress is not None:
        progress.end()
    print(report)
    return 0 if report.ok else 1


if __name__ == "__main__":
    # Run through the package's module, not as __main__, so that the tasks
    # refer to functions that the workers can import.
    from pagefilter.dask import main as _main

    if signal.getsignal(signal.SIGINT) is signal.default_int_handler:  # not ignored by the caller
        signal.signal(signal.SIGINT, _interrupted)
    sys.exit(_main())
