#!/usr/bin/env python3
"""The performance targets, each as a ratio to a baseline measured beside it in
the same run (runs of the two taken in turn, the median of the ratios):

  - the library, one call into a reused buffer, modes 2/6, per instruction
    set, on the LF and the CR LF page: x memcpy of the page (from
    pagefilter_library_bench, which times both by processor time), and the
    plain C++ kernels' GB/s from that ratio; beside them, a loop that copies
    the page with ordinary stores, the floor of a filter that stores so;
  - the file program in modes 2/6 against the floor, the same two
    read/write copies with no filtering;
  - pagefilter-cli from standard input to standard output against
    `cat page | cat > copy`;
  - pagefilter-cli file to file against `cat page > copy`.

  bench/targets.py BUILD_DIR LF_PAGE CRLF_PAGE [--runs N] [--json FILE]"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import tempfile

from cli_bench import timed  # noqa: F401  (pictures.py takes it from here too)

def gb_per_s(results, key):
    """GB/s of a fused pass, by page, from its ratio to memcpy and memcpy's own."""
    library = results["library"]
    return {page: library["memcpy GB/s"][page] / x for page, x in library.get(key, {}).items()}


def safe_over_default(results, key):
    """The rendering-safe stages' time over the fused pass's, by page, with one instruction set."""
    library = results["library"]
    safe, default = library.get(f"{key} safe", {}), library.get(key, {})
    return {page: safe[page] / default[page] for page in safe if page in default}


# Each target: where its figures are, the figure that it allows, and whether
# that is a ceiling (a ratio to a baseline) or a floor (GB/s).
TARGETS = [
    ("library, AVX-512 x memcpy", lambda r: r["library"].get("Avx512", {}), 1.6, "ceiling"),
    ("library, AVX2 x memcpy", lambda r: r["library"].get("Avx2", {}), 2.5, "ceiling"),
    ("library, SSE2 x memcpy", lambda r: r["library"].get("Sse2", {}), 4.0, "ceiling"),
    ("library, plain C++ GB/s", lambda r: gb_per_s(r, "Scalar"), 1.0, "floor"),
    ("library, safe profile x default, AVX-512", lambda r: safe_over_default(r, "Avx512"), 2.0, "ceiling"),
    ("library, safe profile x default, AVX2", lambda r: safe_over_default(r, "Avx2"), 2.0, "ceiling"),
    ("file program / floor", lambda r: {p: v["ratio"] for p, v in r["program_floor"].items()}, 1.10, "ceiling"),
    ("cli pipe / cat | cat", lambda r: {p: v["ratio"] for p, v in r["cli_pipe"].items()}, 1.3, "ceiling"),
]


def ratio(command, baseline, runs, cwd=None, prepare=None):
    """Median of command/baseline over runs taken in turn, after a warm-up
    of each; also the median wall time of `command`."""
    timed(command, cwd, prepare)
    timed(baseline, cwd, prepare)
    ratios, walls = [], []
    for _ in range(runs):
        wall = timed(command, cwd, prepare)
        ratios.append(wall / timed(baseline, cwd, prepare))
        walls.append(wall)
    return statistics.median(ratios), statistics.median(walls)


def library(build, lf, crlf):
    """x memcpy of the one call (the library's pick) and of each
    instruction set's fused pass, by page."""
    environment = dict(os.environ, PAGEFILTER_BENCH_PAGE=lf, PAGEFILTER_BENCH_CRLF_PAGE=crlf)
    output = subprocess.run(
        [os.path.join(build, "bench", "pagefilter_library_bench"), "--benchmark_filter=AgainstMemcpy",
         "--benchmark_format=json"], env=environment, check=True, stdout=subprocess.PIPE,
        stderr=subprocess.DEVNULL, text=True).stdout
    results = {}
    for entry in json.loads(output)["benchmarks"]:
        if entry.get("error_occurred") or "x_memcpy" not in entry:
            continue
        name = entry["name"]
        page = "crlf" if "crlf:1" in name else "lf"
        if name.startswith("oneCallAgainstMemcpy"):
            key = f"one call ({entry.get('label', '')})"
        elif name.startswith("storeLoopAgainstMemcpy"):
            key = "copy loop, ordinary stores"
        elif name.startswith("fusedAgainstMemcpy"):
            key = entry.get("label", "")
            results[f"{key} two passes"] = {**results.get(f"{key} two passes", {}),
                                            page: entry["two_passes_x_memcpy"]}
            results[f"{key} safe"] = {**results.get(f"{key} safe", {}), page: entry["safe_x_memcpy"]}
        else:
            continue
        results[key] = {**results.get(key, {}), page: entry["x_memcpy"]}
        # memcpy's own throughput, for the pictures.
        size = os.path.getsize(crlf if page == "crlf" else lf)
        results.setdefault("memcpy GB/s", {})[page] = size / entry["memcpy_ms"] / 1e6
    return results


def program_against_floor(build, page, runs, work):
    folder = os.path.join(work, "program")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    os.symlink(page, os.path.join(folder, "abcx0_"))
    with open(os.path.join(folder, "config.ini"), "w") as config:
        config.write("2\n6\n")
    return ratio([os.path.join(build, "bin", "pagefilter")], [os.path.join(build, "bench", "pagefilter_floor")],
                 runs, cwd=folder)


def cli_pipe(build, page, runs, work):
    cli = os.path.join(build, "bin", "pagefilter-cli")
    out = os.path.join(work, "piped")

    def remove():
        if os.path.exists(out):
            os.remove(out)

    return ratio(["sh", "-c", f"cat '{page}' | '{cli}' > '{out}'"], ["sh", "-c", f"cat '{page}' | cat > '{out}'"],
                 runs, prepare=remove)


def cli_file(build, page, runs, work):
    cli = os.path.join(build, "bin", "pagefilter-cli")
    out = os.path.join(work, "copy")

    def remove():
        if os.path.exists(out):
            os.remove(out)

    return ratio([cli, "-o", out, page], ["sh", "-c", f"cat '{page}' > '{out}'"], runs, prepare=remove)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("lf")
    parser.add_argument("crlf")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--json")
    args = parser.parse_args()
    build, lf, crlf = (os.path.abspath(path) for path in (args.build, args.lf, args.crlf))
    work = tempfile.mkdtemp(prefix="pagefilter-targets-", dir=os.environ.get("TMPDIR"))
    results = {"load_average": os.getloadavg()[0]}
    try:
        results["library"] = library(build, lf, crlf)
        pages = {"lf": lf, "crlf": crlf}
        for name, measure in (("program_floor", program_against_floor), ("cli_pipe", cli_pipe),
                              ("cli_file", cli_file)):
            results[name] = {}
            for page_name, page in pages.items():
                x, wall = measure(build, page, args.runs, work)
                results[name][page_name] = {"ratio": x, "mb_s": os.path.getsize(page) / wall / 1e6}
    finally:
        shutil.rmtree(work, ignore_errors=True)
    results["load_average_after"] = os.getloadavg()[0]

    print(f"load average: {results['load_average']:.1f} before, {results['load_average_after']:.1f} after")
    print("== the library, modes 2/6, into a reused buffer: x memcpy (processor time)")
    for key, pages in results["library"].items():
        if key != "memcpy GB/s":
            print(f"  {key:<28} LF {pages.get('lf', 0):6.2f}   CR LF {pages.get('crlf', 0):6.2f}")
    labels = {"program_floor": "file program 2/6 / floor (two plain copies)",
              "cli_pipe": "pagefilter-cli pipe / cat | cat",
              "cli_file": "pagefilter-cli file to file / cat > copy"}
    print("== whole runs, modes 2/6: x the baseline (wall time)")
    for key, label in labels.items():
        row = results[key]
        print(f"  {label:<45} LF {row['lf']['ratio']:5.2f} ({row['lf']['mb_s']:4.0f} MB/s)"
              f"   CR LF {row['crlf']['ratio']:5.2f} ({row['crlf']['mb_s']:4.0f} MB/s)")
    print("== targets")
    for label, where, allowed, kind in TARGETS:
        for page, value in where(results).items():
            met = value <= allowed if kind == "ceiling" else value >= allowed
            bound = "at most" if kind == "ceiling" else "at least"
            print(f"  {label:<26} {page:<5} {value:5.2f} ({bound} {allowed}): {'met' if met else 'NOT met'}")
    if args.json:
        with open(args.json, "w") as out:
            json.dump(results, out, indent=1)


if __name__ == "__main__":
    main()
