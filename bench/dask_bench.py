#!/usr/bin/python3
"""Throughput of pagefilter.dask.filter_tree on one and on two worker processes.

The tree: 2,000 pages (by default) of real HTML, the pages found under
/usr/share/doc (as make_corpus.py uses them) copied round-robin into 20
folders. Each cluster gets one warm-up run (page cache, imports), then the
median of --repeat runs is reported, in pages per second and MB/s of input.
Also: the processor time the workers spent, the scheduler's cost per task
(empty tasks) and, for reference, the same files filtered in this process
with filter_file on one thread and two. On a machine shared with other work
two workers cannot be twice as fast as one: the end of the report says how
much more two busy processes get done than one at that moment, and the
processor pressure (Linux PSI) from other work.

    PYTHONPATH=build/release/python /usr/bin/python3 bench/dask_bench.py [--pages N]
"""

from __future__ import annotations

import argparse
import os
import resource
import shutil
import statistics
import sys
import tempfile
import threading
import time
from pathlib import Path

import distributed

import pagefilter
import pagefilter.dask


def real_pages(roots: list[str]) -> list[bytes]:
    pages = []
    for root in roots:
        for directory, _, files in os.walk(root):
            for name in sorted(files):
                if name.endswith((".html", ".htm")):
                    try:
                        pages.append(Path(directory, name).read_bytes())
                    except OSError:
                        continue
        if pages:
            return pages
    return pages


def make_tree(root: Path, count: int) -> int:
    pages = real_pages(["/usr/share/doc", "/usr/share"])
    if not pages:
        sys.exit("no HTML pages under /usr/share/doc or /usr/share")
    total = 0
    for index in range(count):
        page = pages[index % len(pages)]
        folder = root / f"d{index % 20:02d}"
        folder.mkdir(parents=True, exist_ok=True)
        (folder / f"page{index:05d}.html").write_bytes(page)
        total += len(page)
    return total


def _noop(value: int) -> int:
    return value


def _cpu_seconds() -> float:
    usage = resource.getrusage(resource.RUSAGE_SELF)
    return usage.ru_utime + usage.ru_stime


def _cpu_pressure() -> str:
    """The share of time that runnable tasks waited for a processor in the last 10 s (Linux PSI)."""
    try:
        with open("/proc/pressure/cpu") as pressure:
            return pressure.readline().split()[1].split("=")[1] + " %"
    except (OSError, IndexError):
        return "-"


def local_cluster(workers: int) -> distributed.LocalCluster:
    return distributed.LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                                    dashboard_address=None, scheduler_kwargs={"dashboard_address": ":0"},
                                    silence_logs=40)


def tree_run(client: distributed.Client, source: Path, output: Path) -> tuple[float, float, pagefilter.dask.TreeReport]:
    """Seconds of one run, and the processor seconds that the workers spent in it."""
    before = sum(client.run(_cpu_seconds).values())
    report = pagefilter.dask.filter_tree(source, output, client=client)
    used = sum(client.run(_cpu_seconds).values()) - before
    assert report.ok, report
    # Every run writes new files, as a batch does: replacing a file costs a
    # forced write-back of the old one on ext4 (auto_da_alloc).
    shutil.rmtree(output)
    return report.seconds, used, report


def task_cost(tasks: int) -> float:
    """Seconds per empty task, scheduled over two workers."""
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None,
                                  scheduler_kwargs={"dashboard_address": ":0"},
                                  silence_logs=40) as cluster, distributed.Client(cluster) as client:
        client.gather(client.map(_noop, range(100), pure=False))
        started = time.perf_counter()
        client.gather(client.map(_noop, range(tasks), pure=False))
        return (time.perf_counter() - started) / tasks


def in_process(source: Path, target: Path, threads: int, repeat: int) -> float:
    files = sorted(path.relative_to(source) for path in source.rglob("*.html"))

    def work(output: Path, part: list[Path]) -> None:
        for relative in part:
            pagefilter.filter_file(source / relative, output / relative)

    seconds = []
    for run in range(repeat + 1):  # the first is a warm-up
        output = target / f"run{run}"
        for folder in {relative.parent for relative in files}:
            (output / folder).mkdir(parents=True, exist_ok=True)
        started = time.perf_counter()
        pool = [threading.Thread(target=work, args=(output, files[index::threads])) for index in range(threads)]
        for thread in pool:
            thread.start()
        for thread in pool:
            thread.join()
        if run > 0:
            seconds.append(time.perf_counter() - started)
        shutil.rmtree(output)
    return statistics.median(seconds)


def _busy(_: int) -> float:
    started = time.perf_counter()
    sum(range(2 * 10**7))
    return time.perf_counter() - started


def machine_ceiling() -> float:
    """How much more work two busy processes get done than one, on this machine now (2.0 when idle)."""
    import multiprocessing

    with multiprocessing.get_context("spawn").Pool(2) as pool:
        pool.map(_busy, [0, 0])
        one = statistics.median(pool.map(_busy, [0]) + pool.map(_busy, [0]) + pool.map(_busy, [0]))
        started = time.perf_counter()
        pool.map(_busy, [0, 1], chunksize=1)
        return 2 * one / (time.perf_counter() - started)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--pages", type=int, default=2000)
    parser.add_argument("--repeat", type=int, default=7)
    args = parser.parse_args()

    scratch = Path(tempfile.mkdtemp(prefix="pagefilter-dask-bench-", dir=os.environ.get("TMPDIR")))
    try:
        source, target = scratch / "in", scratch / "out"
        total = make_tree(source, args.pages)
        print(f"{args.pages} pages, {total / 1e6:.1f} MB of HTML from /usr/share/doc; "
              f"{os.cpu_count()} processors; median of {args.repeat} runs after a warm-up")
        print(f"{'':28} {'seconds':>8} {'pages/s':>9} {'MB/s':>8} {'tasks':>6} {'worker CPU s':>13}")
        # Both clusters run in turn, so that other work on the machine weighs
        # on both alike; the first run of each is a warm-up.
        with local_cluster(1) as one, local_cluster(2) as two, \
                distributed.Client(one) as client1, distributed.Client(two) as client2:
            clients = {1: client1, 2: client2}
            runs: dict[int, list[tuple[float, float, pagefilter.dask.TreeReport]]] = {1: [], 2: []}
            for run in range(args.repeat + 1):
                for workers, client in clients.items():
                    result = tree_run(client, source, target / f"{workers}-{run}")
                    if run > 0:
                        runs[workers].append(result)
        rates = {}
        for workers in (1, 2):
            seconds = statistics.median(result[0] for result in runs[workers])
            processor = statistics.median(result[1] for result in runs[workers])
            report = runs[workers][0][2]
            rates[workers] = report.bytes_in / seconds
            print(f"{f'filter_tree, {workers} worker' + ('s' if workers > 1 else ''):28} {seconds:8.3f} "
                  f"{report.written / seconds:9.0f} {report.bytes_in / seconds / 1e6:8.1f} {report.tasks:6} "
                  f"{processor:13.3f}")
        for threads in (1, 2):
            seconds = in_process(source, scratch / f"threads{threads}", threads, args.repeat)
            print(f"{f'filter_file, {threads} thread' + ('s' if threads > 1 else ''):28} {seconds:8.3f} "
                  f"{args.pages / seconds:9.0f} {total / seconds / 1e6:8.1f}")
        print(f"two workers / one: {rates[2] / rates[1]:.2f}x; output / input: {report.bytes_out / total:.2f}")
        print(f"this machine now: two busy processes do {machine_ceiling():.2f}x the work of one; "
              f"processor pressure from other work (PSI some, 10 s): {_cpu_pressure()}")
        print(f"scheduler cost per empty task (2 workers): {task_cost(2000) * 1e3:.2f} ms")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
