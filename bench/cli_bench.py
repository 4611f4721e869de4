#!/usr/bin/env python3
"""Times pagefilter-cli in modes 2/6, each figure the median of runs taken in
turn with its counterpart, and prints ratios:
  - one large page, file to file, against `cat page > copy`;
  - the same page from standard input to standard output in a pipe, against
    cat in the same pipe, fed by cat and by dd in 4 KiB writes;
  - a tree of small pages (cut from the large one) against the file program
    run once per page in a directory of its own, and -j 2 against -j 1;
  - the peak resident memory with -j 1, 2 and 4 (GNU time)."""
import argparse
import os
import shutil
import statistics
import subprocess
import time


def timed(command, cwd=None, prepare=None):
    """Wall time of one run; `prepare` runs first, untimed."""
    if prepare:
        prepare()
    # Dirty pages of the previous run are written back before, not during.
    os.sync()
    start = time.perf_counter()
    if subprocess.run(command, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode != 0:
        raise SystemExit(f"failed: {command}")
    return time.perf_counter() - start


def ratio(command, baseline, runs, prepare=(None, None)):
    """Median of command/baseline over runs taken in turn, after a warm-up."""
    timed(command, prepare=prepare[0])
    timed(baseline, prepare=prepare[1])
    ratios, walls = [], []
    for _ in range(runs):
        wall = timed(command, prepare=prepare[0])
        ratios.append(wall / timed(baseline, prepare=prepare[1]))
        walls.append(wall)
    return statistics.median(ratios), statistics.median(walls)


def peak_mib(command, cwd=None):
    result = subprocess.run(["/usr/bin/time", "-f", "%M", *command], cwd=cwd,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    return int(result.stderr.strip().splitlines()[-1]) / 1024


def make_tree(page, root, count, size):
    with open(page, "rb") as f:
        data = f.read(count * size)
    head = b"<html><head><title>t</title></head>\n<body>\n"
    for i in range(count):
        folder = os.path.join(root, "tree", f"d{i % 100:02d}")
        os.makedirs(folder, exist_ok=True)
        piece = head + data[i * size:(i + 1) * size - len(head)]
        with open(os.path.join(folder, f"p{i:05d}.html"), "wb") as f:
            f.write(piece)
        # The file program's layout: a directory per page.
        own = os.path.join(root, "dirs", f"{i:05d}")
        os.makedirs(own)
        with open(os.path.join(own, "abcx0_"), "wb") as f:
            f.write(piece)
        with open(os.path.join(own, "config.ini"), "w") as f:
            f.write("2\n6\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("cli")
    parser.add_argument("program")
    parser.add_argument("page")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--pages", type=int, default=10000)
    parser.add_argument("--page-size", type=int, default=20000)
    parser.add_argument("--only", choices=["page", "tree"])
    parser.add_argument("--work", default=os.path.join(os.environ.get("TMPDIR", "/tmp"), "pagefilter-cli-bench"))
    args = parser.parse_args()
    cli, program, page = map(os.path.abspath, (args.cli, args.program, args.page))
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    work = args.work

    if args.only != "tree":
        large_page(cli, page, work, args.runs)
    if args.only != "page":
        tree(cli, program, page, work, args)
    shutil.rmtree(work, ignore_errors=True)


def large_page(cli, page, work, runs):
    mb = os.path.getsize(page) / 1e6
    print(f"== one page of {mb:.0f} MB, modes 2/6")
    def remove(path):
        return lambda: shutil.rmtree(path, ignore_errors=True) if os.path.isdir(path) else (
            os.path.exists(path) and os.remove(path))

    x, wall = ratio([cli, "-o", os.path.join(work, "out"), page],
                    ["sh", "-c", f"cat '{page}' > '{work}/copy'"], runs,
                    (remove(os.path.join(work, "out")), remove(os.path.join(work, "copy"))))
    print(f"file to file:          {x:5.2f} x cat   ({mb / wall:.0f} MB/s)")
    x, wall = ratio(["sh", "-c", f"cat '{page}' | '{cli}' > '{work}/piped'"],
                    ["sh", "-c", f"cat '{page}' | cat > '{work}/piped'"], runs,
                    (remove(os.path.join(work, "piped")), remove(os.path.join(work, "piped"))))
    print(f"stdin to stdout, pipe: {x:5.2f} x cat   ({mb / wall:.0f} MB/s)")
    # A writer of small pieces: the pipe often stands empty for a moment,
    # which must not cost a flush and a write per piece.
    feeder = f"dd if='{page}' bs=4k status=none"
    x, wall = ratio(["sh", "-c", f"{feeder} | '{cli}' > '{work}/piped'"],
                    ["sh", "-c", f"{feeder} | cat > '{work}/piped'"], runs,
                    (remove(os.path.join(work, "piped")), remove(os.path.join(work, "piped"))))
    print(f"pipe fed 4 KiB writes: {x:5.2f} x cat   ({mb / wall:.0f} MB/s)")
    print(f"peak memory:           {peak_mib([cli, '-o', os.path.join(work, 'out'), page]):.1f} MiB")
    # With one input, -o names the output file.
    for name in ("copy", "piped", "out"):
        remove(os.path.join(work, name))()


def tree(cli, program, page, work, args):
    print(f"\n== {args.pages} pages of {args.page_size} bytes in a tree, modes 2/6")
    make_tree(page, work, args.pages, args.page_size)
    pages, out = os.path.join(work, "tree"), os.path.join(work, "tree-out")
    loop = ["sh", "-c", f'for d in "{work}"/dirs/*/; do cd "$d" && "{program}" || exit 1; done']
    one = [cli, "-r", "-j", "1", "-o", out, pages]
    two = [cli, "-r", "-j", "2", "-o", out, pages]

    # Every run writes new files, as a batch over new pages does: replacing
    # files costs more on ext4, which starts writing back the data of a file
    # that replaces another (auto_da_alloc) for both programs alike.
    def fresh_tree():
        shutil.rmtree(out, ignore_errors=True)

    def fresh_dirs():
        for own in os.scandir(os.path.join(work, "dirs")):
            for name in ("abcx1_", "abcx2_", "eflag.ini"):
                try:
                    os.remove(os.path.join(own.path, name))
                except FileNotFoundError:
                    pass

    runs = max(1, args.runs // 2)
    x, loop_wall = ratio(loop, one, runs, (fresh_dirs, fresh_tree))
    print(f"file program per page / cli -j 1: {x:6.1f}   ({args.pages / loop_wall:.0f} pages/s)")
    x, wall = ratio(one, two, args.runs, (fresh_tree, fresh_tree))
    print(f"cli -j 1 / cli -j 2:              {x:6.2f}   (-j 1: {args.pages / wall:.0f} pages/s)")
    x, _ = ratio(loop, two, runs, (fresh_dirs, fresh_tree))
    print(f"file program per page / cli -j 2: {x:6.1f}")
    x, _ = ratio([*one[:-3], "-i", pages], one, runs, (None, fresh_tree))
    print(f"cli -j 1 -i (replaces) / -o (new files): {x:5.2f}")
    for jobs in (1, 2, 4):
        print(f"peak memory -j {jobs}: {peak_mib([cli, '-r', '-j', str(jobs), '-o', out, pages]):.1f} MiB")


if __name__ == "__main__":
    main()
