#!/usr/bin/env python3
"""Times pagefilter against cat on the same page, run by run in turn, and
prints for each mode pair the median ratio of wall times, the throughput and
the peak resident memory. Also times a plain two-pass read/write copy in
200000-byte blocks: the floor that any program of this design stands on."""
import argparse
import os
import shutil
import statistics
import subprocess
import time


def timed(command, cwd):
    """Runs `command` in `cwd`; returns the wall seconds."""
    start = time.perf_counter()
    if subprocess.run(command, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode != 0:
        raise SystemExit(f"{command} failed in {cwd}")
    return time.perf_counter() - start


def peak_kib(command, cwd):
    """Peak resident memory of one run. A child forked from this interpreter
    would report the interpreter's own high-water mark, so GNU time, a small
    process, starts it instead."""
    result = subprocess.run(["/usr/bin/time", "-f", "%M", *command], cwd=cwd,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    return int(result.stderr.strip().splitlines()[-1])


def measure(command, cwd, runs):
    """Alternates `command` with cat on abcx0_; returns the median ratio,
    the median wall time and the peak memory of `command`."""
    cat = ["sh", "-c", "cat abcx0_ > cat-copy"]
    peak = peak_kib(command, cwd)  # also the warm-up: page cache, output files
    timed(cat, cwd)
    ratios, walls = [], []
    for _ in range(runs):
        wall = timed(command, cwd)
        ratios.append(wall / timed(cat, cwd))
        walls.append(wall)
    return statistics.median(ratios), statistics.median(walls), peak


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("floor")
    parser.add_argument("pages", nargs="+")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--work", default="/tmp/pagefilter-bench-run")
    args = parser.parse_args()
    program, floor = os.path.abspath(args.program), os.path.abspath(args.floor)

    pairs = ["2 6", "3 4", "3 5", "3 6", "0 7", "1 7", "2 7"]
    print(f"{'page':<12} {'modes':<6} {'x cat':>6} {'MB/s':>7} {'peak MiB':>9}")
    for page in args.pages:
        shutil.rmtree(args.work, ignore_errors=True)
        os.makedirs(args.work)
        size = os.path.getsize(page)
        os.symlink(os.path.abspath(page), os.path.join(args.work, "abcx0_"))
        name = os.path.basename(page)
        ratio, wall, _ = measure([floor], args.work, args.runs)
        print(f"{name:<12} {'floor':<6} {ratio:>6.2f} {size / wall / 1e6:>7.0f} {'':>9}")
        for pair in pairs:
            whitespace, body = pair.split()
            if whitespace == "3":
                # The body stage alone reads abcx1_: give it the page itself.
                target = os.path.join(args.work, "abcx1_")
                if os.path.lexists(target):
                    os.remove(target)
                shutil.copyfile(page, target)
            with open(os.path.join(args.work, "config.ini"), "w") as config:
                config.write(f"{whitespace}\n{body}\n")
            ratio, wall, peak = measure([program], args.work, args.runs)
            print(f"{name:<12} {pair.replace(' ', '/'):<6} {ratio:>6.2f} {size / wall / 1e6:>7.0f} {peak / 1024:>9.1f}")
    shutil.rmtree(args.work, ignore_errors=True)


if __name__ == "__main__":
    main()
