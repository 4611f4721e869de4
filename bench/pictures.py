#!/usr/bin/env python3
"""Draws the pictures of the README's Performance section from one run:

  throughput.png  throughput in modes 2/6 (and the file program's other mode
                  pairs) on the LF and the CR LF page, beside memcpy, cat
                  and the two-pass floor; in memory, the library's fused
                  pass and its rendering-safe stages with each instruction
                  set this processor runs, beside memcpy in the same run;
  small_page.png  what a run of the file program on a 1 KB page costs,
                  against /bin/true.

  bench/pictures.py BUILD_DIR LF_PAGE CRLF_PAGE OUT_DIR [--runs N]
bench/pictures.sh builds what it needs and runs it."""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import tempfile

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

import targets  # noqa: E402

MODE_PAIRS = ["2 6", "3 4", "3 5", "3 6", "0 7", "1 7", "2 7"]


def median_wall(command, runs, cwd=None, prepare=None):
    targets.timed(command, cwd, prepare)  # warm-up
    return statistics.median(targets.timed(command, cwd, prepare) for _ in range(runs))


def whole_runs(build, page, runs, work):
    """MB/s of each whole run on `page`, by label."""
    size = os.path.getsize(page)
    program = os.path.join(build, "bin", "pagefilter")
    cli = os.path.join(build, "bin", "pagefilter-cli")
    folder = os.path.join(work, "program")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    os.symlink(page, os.path.join(folder, "abcx0_"))
    out = os.path.join(work, "out")

    def remove():
        if os.path.exists(out):
            os.remove(out)

    results = {}

    def add(label, command, cwd=None, prepare=remove, bytes_in=size):
        results[label] = bytes_in / median_wall(command, runs, cwd, prepare) / 1e6

    add("cat page > copy", ["sh", "-c", f"cat '{page}' > '{out}'"])
    add("cat page | cat > copy", ["sh", "-c", f"cat '{page}' | cat > '{out}'"])
    add("floor: two plain copies", [os.path.join(build, "bench", "pagefilter_floor")], cwd=folder, prepare=None)
    for pair in MODE_PAIRS:
        whitespace, body = pair.split()
        if whitespace == "3":
            # The body stage alone reads abcx1_: the page itself.
            target = os.path.join(folder, "abcx1_")
            if os.path.lexists(target):
                os.remove(target)
            shutil.copyfile(page, target)
        with open(os.path.join(folder, "config.ini"), "w") as config:
            config.write(f"{whitespace}\n{body}\n")
        add(f"pagefilter {pair.replace(' ', '/')}", [program], cwd=folder, prepare=None)
    add("pagefilter-cli file to file", [cli, "-o", out, page])
    add("pagefilter-cli pipe", ["sh", "-c", f"cat '{page}' | '{cli}' > '{out}'"])
    return results


def startup(build, work, runs):
    """Wall time x /bin/true of the file program on a 1 KB page, by label."""
    folder = os.path.join(work, "startup")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(os.path.dirname(__file__), "..", "examples", "basic", "abcx0_"), "rb") as example:
        page = example.read()
    with open(os.path.join(folder, "abcx0_"), "wb") as out:
        out.write((page * (1024 // max(len(page), 1) + 1))[:1024])
    tool = os.path.join(build, "bench", "pagefilter_startup")
    program = os.path.join(build, "bin", "pagefilter")
    results = {"/bin/true": 1.0}
    for label, modes, fresh in (("modes 3/7 (no stage runs)", "3\n7\n", False),
                                ("modes 2/6, new outputs", "2\n6\n", True),
                                ("modes 2/6, earlier outputs truncated", "2\n6\n", False)):
        with open(os.path.join(folder, "config.ini"), "w") as config:
            config.write(modes)
        output = subprocess.run([tool, program, folder, str(runs), *(["fresh"] if fresh else [])], check=True,
                                stdout=subprocess.PIPE, text=True).stdout
        results[label] = float(re.search(r"wall time x /bin/true \(median of \d+ pairs\): ([\d.]+)", output)[1])
        true_us = float(re.search(r"/bin/true itself: median (\d+) us", output)[1])
    return results, true_us


def draw_throughput(library, runs_lf, runs_crlf, load, path):
    figure, (memory, files) = plt.subplots(1, 2, figsize=(13, 6.5), gridspec_kw={"width_ratios": [1, 1.6]})
    # In memory: GB/s of memcpy and of each instruction set's fused pass.
    labels = ["memcpy"]
    lf = [library["memcpy GB/s"]["lf"]]
    crlf = [library["memcpy GB/s"]["crlf"]]
    names = {"Avx512": "AVX-512", "Avx2": "AVX2", "Neon": "NEON", "Sse2": "SSE2", "Scalar": "plain C++"}
    for name, shown in names.items():
        for key, form in ((name, "fused pass"), (f"{name} safe", "safe profile")):
            if key in library:
                labels.append(f"{form}, {shown}")
                lf.append(library["memcpy GB/s"]["lf"] / library[key]["lf"])
                crlf.append(library["memcpy GB/s"]["crlf"] / library[key]["crlf"])
    bars(memory, labels, lf, crlf, "GB/s", "{:.1f}")
    memory.set_title("In memory: the library, modes 2/6, into a reused buffer")
    labels = list(runs_lf)
    bars(files, labels, [runs_lf[k] for k in labels], [runs_crlf[k] for k in labels], "MB/s", "{:.0f}")
    files.set_title("Whole runs on 256 MB pages, files in the page cache")
    figure.suptitle(f"pagefilter throughput, one run (load average {load:.1f} on 2 cores)")
    figure.tight_layout()
    figure.savefig(path, dpi=90)


def bars(axes, labels, lf, crlf, unit, text):
    positions = range(len(labels))
    height = 0.4
    axes.barh([p - height / 2 for p in positions], lf, height, label="LF page", color="#4472c4")
    axes.barh([p + height / 2 for p in positions], crlf, height, label="CR LF page", color="#ed7d31")
    for p, a, b in zip(positions, lf, crlf):
        axes.text(a, p - height / 2, " " + text.format(a), va="center", fontsize=7)
        axes.text(b, p + height / 2, " " + text.format(b), va="center", fontsize=7)
    axes.set_yticks(list(positions), labels, fontsize=8)
    axes.invert_yaxis()
    axes.set_xlabel(unit)
    axes.set_xlim(0, max(lf + crlf) * 1.15)
    axes.legend(loc="lower right", fontsize=8)


def draw_startup(results, true_us, path):
    figure, axes = plt.subplots(figsize=(7, 3))
    labels = list(results)
    values = [results[k] for k in labels]
    axes.barh(labels, values, color=["#a5a5a5"] + ["#4472c4"] * (len(labels) - 1))
    for p, value in enumerate(values):
        axes.text(value, p, f" {value:.2f} x", va="center", fontsize=8)
    axes.invert_yaxis()
    axes.set_xlim(0, max(values) * 1.25)
    axes.set_xlabel("wall time x /bin/true (median of pairs run in turn)")
    axes.set_title(f"pagefilter on a 1 KB page (/bin/true: {true_us:.0f} µs a run here)", fontsize=10)
    figure.tight_layout()
    figure.savefig(path, dpi=90)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("lf")
    parser.add_argument("crlf")
    parser.add_argument("out")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--startup-runs", type=int, default=400)
    args = parser.parse_args()
    build, lf, crlf = (os.path.abspath(path) for path in (args.build, args.lf, args.crlf))
    os.makedirs(args.out, exist_ok=True)
    work = tempfile.mkdtemp(prefix="pagefilter-pictures-", dir=os.environ.get("TMPDIR"))
    try:
        load = os.getloadavg()[0]
        library = targets.library(build, lf, crlf)
        runs_lf = whole_runs(build, lf, args.runs, work)
        runs_crlf = whole_runs(build, crlf, args.runs, work)
        started, true_us = startup(build, work, args.startup_runs)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    draw_throughput(library, runs_lf, runs_crlf, load, os.path.join(args.out, "throughput.png"))
    draw_startup(started, true_us, os.path.join(args.out, "small_page.png"))
    for label in runs_lf:
        print(f"{label:<36} LF {runs_lf[label]:6.0f} MB/s   CR LF {runs_crlf[label]:6.0f} MB/s")
    for label, value in started.items():
        print(f"{label:<40} {value:.2f} x /bin/true")


if __name__ == "__main__":
    main()
