"""Shared set-up of the browser tests: one headless Chromium for the whole
module, pagefilter-cli, and the Debian documentation pages copied into a
scratch directory."""
import os
import subprocess

import pytest

import debian_docs
import render_check

CLI = os.environ["PAGEFILTER_CLI"]

MODE_PAIRS = [(w, b) for w in range(4) for b in range(4, 8)]

CHROMIUM_MISSING = ("headless Chromium is not installed (Debian packages chromium, chromium-driver,"
                    " python3-selenium, python3-pil; scripts/test.sh installs them)")


def run_cli(page, whitespace, body, *extra):
    """pagefilter-cli on `page` (bytes) in one mode pair; its output."""
    result = subprocess.run([CLI, "-w", str(whitespace), "-b", str(body), *extra], input=page,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    assert result.returncode == 0, result.stderr.decode(errors="replace")
    return result.stdout


@pytest.fixture(scope="module")
def browser():
    if render_check.find_chromium() is None:
        pytest.skip(CHROMIUM_MISSING)
    # Originals are kept for the whole module: each is compared with its
    # filtered versions in several tests.
    with render_check.Browser(keep_originals=64) as chromium:
        yield chromium


@pytest.fixture(scope="module")
def docs(tmp_path_factory):
    """{name: copied page} for every page in debian_docs.DEBIAN_DOCS."""
    missing = [n for n in debian_docs.DEBIAN_DOCS if n not in debian_docs.available()]
    packages = sorted({debian_docs.DEBIAN_DOCS[n][0] for n in missing})
    assert not missing, f"documentation pages not installed: {missing}; install {' '.join(packages)}"
    return debian_docs.copy_pages(debian_docs.DEBIAN_DOCS, tmp_path_factory.mktemp("docs"))
