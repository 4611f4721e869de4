#!/usr/bin/python3
"""Bytes saved on real pages, in modes 2/6, with and without the
rendering-safe profile: every HTML page that Debian's bzip2-doc, gettext-doc
and nodejs-doc install under /usr/share/doc, each run through pagefilter-cli
once plainly and once with --safe. Prints a Markdown table, one row per
package and one for all of them.

    bench/safe_savings.py PATH_OF_PAGEFILTER_CLI

Installs the packages that are missing (scripts/deps.sh)."""
import argparse
import gzip
import pathlib
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
PACKAGES = ("bzip2-doc", "gettext-doc", "nodejs-doc")
MODES = ("-w", "2", "-b", "6")
SUFFIXES = (".html", ".htm", ".html.gz", ".htm.gz")


def pages_of(package):
    """The HTML pages that `package` installs under /usr/share/doc, sorted."""
    listed = subprocess.run(["dpkg-query", "-L", package], check=True, capture_output=True, text=True).stdout
    return sorted(path for path in map(pathlib.Path, listed.splitlines())
                  if path.parts[:4] == ("/", "usr", "share", "doc") and path.name.endswith(SUFFIXES)
                  and path.is_file())


def read_page(path):
    data = path.read_bytes()
    return gzip.decompress(data) if path.suffix == ".gz" else data


def filtered_size(cli, page, *options):
    result = subprocess.run([cli, *MODES, *options], input=page, capture_output=True, check=False)
    if result.returncode != 0:
        raise SystemExit(f"pagefilter-cli failed: {result.stderr.decode(errors='replace').strip()}")
    return len(result.stdout)


def saved(before, after):
    return f"{before - after:,} ({100.0 * (before - after) / before:.1f} %)" if before else "0"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("cli", help="the pagefilter-cli to run")
    cli = parser.parse_args().cli
    subprocess.run([str(ROOT / "scripts" / "deps.sh"), *PACKAGES], check=True)

    rows = []
    totals = [0, 0, 0, 0]
    for package in PACKAGES:
        pages = pages_of(package)
        if not pages:
            raise SystemExit(f"{package} installs no HTML page under /usr/share/doc")
        sizes = [0, 0, 0]
        for path in pages:
            page = read_page(path)
            sizes[0] += len(page)
            sizes[1] += filtered_size(cli, page)
            sizes[2] += filtered_size(cli, page, "--safe")
        rows.append((package, len(pages), *sizes))
        totals = [t + v for t, v in zip(totals, (len(pages), *sizes))]
    rows.append(("all", *totals))

    print("| Pages | Files | Bytes | Saved, modes 2/6 | Saved, modes 2/6 `--safe` | Kept by `--safe` |")
    print("|---|---:|---:|---:|---:|---:|")
    for name, files, size, plain, safe in rows:
        label = f"**{name}**" if name == "all" else name
        print(f"| {label} | {files} | {size:,} | {saved(size, plain)} | {saved(size, safe)} | {safe - plain:,} |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
