"""Help and version."""
import os

from conftest import run_cli


def test_help_shows_usage_modes_and_an_example():
    result = run_cli("--help")
    assert result.returncode == 0
    text = result.stdout.decode()
    for part in ("pagefilter-cli", "--whitespace", "--body", "--output-dir", "--in-place", "--jobs",
                 "collapse-spaces", "strip-comments", "Examples:"):
        assert part in text
    assert result.stderr == b""


def test_version_is_the_library_version():
    result = run_cli("--version")
    assert result.returncode == 0
    assert result.stdout.decode() == os.environ["PAGEFILTER_VERSION"] + "\n"
