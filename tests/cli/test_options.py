"""Help and version."""
import os
import re

from conftest import run_cli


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
