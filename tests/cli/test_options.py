"""The command line as its documentation shows it: help and version, every
example of --help, the manual page, README.md and docs/command-line.md run
as written, and the options that take one value each."""
import os
import pathlib
import re
import subprocess
import sys

import pytest

from conftest import CLI, reference, run_cli

SOURCE = pathlib.Path(os.environ["PAGEFILTER_SOURCE_DIR"])
sys.path.insert(0, str(SOURCE / "tests" / "docs"))
import doc_blocks  # noqa: E402
PAGE = b"<html>\t<head>  </head>\n<BODY>\r\na  b<!-- c -->\r\nd\r\n"
FETCHED = b"<html>\n<body>\n<p>fetched  \t page</p>\n"


def test_help_shows_usage_modes_and_an_example():
    result = run_cli("--help")
    assert result.returncode == 0
    text = result.stdout.decode()
    for part in ("pagefilter-cli", "--whitespace", "--body", "--output-dir", "--in-place", "--jobs",
                 "collapse-spaces", "strip-comments", "Examples:"):
        assert part in text
    assert result.stderr == b""


def test_version_names_the_program_the_library_and_the_kernels():
    result = run_cli("--version")
    assert result.returncode == 0
    version = os.environ["PAGEFILTER_VERSION"]
    assert re.fullmatch(rf"pagefilter-cli {re.escape(version)} \(library {re.escape(version)}, "
                        r"(avx512|avx2|sse2|neon|scalar)\)\n", result.stdout.decode()), result.stdout


def test_the_manual_page_names_every_option_of_the_help():
    options = set(re.findall(r"(?<![\w-])--[a-z][a-z-]+", run_cli("--help").stdout.decode()))
    manual = (SOURCE / "man" / "pagefilter-cli.1.scd").read_text()
    missing = [option for option in sorted(options) if not re.search(rf"(?<![\w-]){option}(?![\w-])", manual)]
    assert options and missing == []


# ---- Every example, run as written -----------------------------------------

def help_examples():
    text = run_cli("--help").stdout.decode()
    block = text.split("Examples:\n", 1)[1].split("\n\n", 1)[0]
    return [line.strip() for line in block.splitlines()]


def code_blocks(text):
    return [line for block in re.findall(r"```(?:sh)?\n(.*?)```", text, re.DOTALL) for line in block.splitlines()]


def manual_examples():
    text = (SOURCE / "man" / "pagefilter-cli.1.scd").read_text()
    return code_blocks(text.split("# EXAMPLES", 1)[1].split("\n# ", 1)[0])


def documented_examples():
    """The lines of the blocks of README.md and docs/command-line.md marked for this test."""
    blocks = doc_blocks.taken("tests/cli/test_options.py", SOURCE / "README.md", SOURCE / "docs" / "command-line.md")
    return [line for block in blocks for line in block.text.splitlines() if line.strip()]


def filtered(whitespace=2, body=6):
    return lambda page: reference(page, whitespace, body)


def unchanged(page):
    return page


# The files an example starts from, and for each example (its comment left
# out) what each file holds after it; files not named stay as they were.
FILES = {
    "page.html": PAGE,
    "a.html": PAGE + b"a",
    "b.html": PAGE + b"\t\tb",
    "pages/one.html": PAGE + b"1",
    "pages/sub/two.htm": PAGE + b"2",
    "pages/notes.txt": b"a  b",
    "site/index.html": PAGE + b"i",
    "site/docs/page.html": PAGE + b"d",
    "site/vendor/lib.html": PAGE + b"v",
    "site/.git/description.html": PAGE + b"g",
}
EXPECTED = {
    "pagefilter-cli < page.html > small.html": {"small.html": ("page.html", filtered())},
    "pagefilter-cli page.html -o small.html": {"small.html": ("page.html", filtered())},
    "curl -s https://example.org/ | pagefilter-cli > page.html": {"page.html": (FETCHED, filtered())},
    "pagefilter-cli -r -o dist/ pages/": {"dist/one.html": ("pages/one.html", filtered()),
                                           "dist/sub/two.htm": ("pages/sub/two.htm", filtered())},
    "pagefilter-cli -r -j 2 --stats -o dist/ pages/": {"dist/one.html": ("pages/one.html", filtered()),
                                                        "dist/sub/two.htm": ("pages/sub/two.htm", filtered())},
    "pagefilter-cli -r -i --exclude 'vendor/' site/": {"site/index.html": ("site/index.html", filtered()),
                                                       "site/docs/page.html": ("site/docs/page.html", filtered())},
    "pagefilter-cli -i -w drop-tabs -b strip-comments *.html": {
        name: (name, filtered(1, 4)) for name in ("a.html", "b.html", "page.html")},
    "pagefilter-cli -i -w none -b strip-comments *.html": {
        name: (name, filtered(3, 4)) for name in ("a.html", "b.html", "page.html")},
    "pagefilter-cli -r -i --exclude '*' --include '*/' --include index.html site/": {
        "site/index.html": ("site/index.html", filtered())},
    "pagefilter-cli --safe page.html -o small.html": {
        "small.html": ("page.html", lambda page: pagefilter_safe(page))},
}


def pagefilter_safe(page):
    """The safe profile's bytes, from the command itself on standard input
    (the profile's rules are held to their judges elsewhere)."""
    return run_cli("--safe", stdin=page).stdout


def command_of(line):
    return line.split("  #", 1)[0].strip()


@pytest.mark.parametrize("line", sorted(set(help_examples() + manual_examples() + documented_examples())))
def test_every_example_does_what_it_says(scratch, line):
    command = command_of(line)
    assert command in EXPECTED, f"an example without its expected outcome: {command}"
    for relative, data in FILES.items():
        (scratch / relative).parent.mkdir(parents=True, exist_ok=True)
        (scratch / relative).write_bytes(data)
    # curl stands in for the network: it prints a page.
    (scratch / "bin").mkdir()
    (scratch / "bin" / "curl").write_text(f"#!/bin/sh\nprintf '%s' '{FETCHED.decode()}'\n")
    (scratch / "bin" / "curl").chmod(0o755)
    environment = dict(os.environ, PATH=f"{scratch / 'bin'}:{os.path.dirname(CLI)}:{os.environ['PATH']}")
    result = subprocess.run(["bash", "-c", line], cwd=scratch, env=environment, capture_output=True, timeout=120)
    assert result.returncode == 0, result.stderr
    stats = re.fullmatch(rb"(pagefilter-cli: \d+ files \(0 failed\), .* s\n)?", result.stderr)
    assert stats and bool(stats.group(1)) == ("--stats" in command), result.stderr

    expected = {relative: data for relative, data in FILES.items()}
    for relative, (source, make) in EXPECTED[command].items():
        expected[relative] = make(FILES[source] if isinstance(source, str) else source)
    files = {str(path.relative_to(scratch)): path.read_bytes() for path in scratch.rglob("*")
             if path.is_file() and path.parent.name != "bin"}
    assert files == expected


# ---- Options that take one value each ----------------------------------------

def test_a_glob_takes_one_argument_and_the_names_after_it_are_read(scratch):
    for relative in ("site/a.html", "site/x.txt", "site/vendor/v.html"):
        (scratch / relative).parent.mkdir(parents=True, exist_ok=True)
        (scratch / relative).write_bytes(PAGE)
    # The glob joined to its option, then the directory to walk.
    result = run_cli("-r", "--include=*.txt", "-o", "out", "site", cwd=scratch)
    assert result.returncode == 0, result.stderr
    assert sorted(str(p.relative_to(scratch / "out")) for p in (scratch / "out").rglob("*") if p.is_file()) == \
        ["a.html", "vendor/v.html", "x.txt"]
    # A file after an --exclude is the input, not standard input.
    result = run_cli("--exclude", "vendor/", "site/a.html", cwd=scratch, stdin=b"<body>\nfrom  standard input")
    assert (result.returncode, result.stdout) == (0, reference(PAGE, 2, 6)), result.stderr
