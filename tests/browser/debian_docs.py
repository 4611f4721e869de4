"""Real pages from Debian's documentation packages, and a function that
copies a chosen set of them, with the local files they load, into a
scratch directory to be served from there."""
import pathlib
import re
import shutil
import urllib.parse

# name: (Debian package, path it installs). The first of each package is
# the one the test renders; the others are there for a wider survey.
DEBIAN_DOCS = {
    "bzip2-manual": ("bzip2-doc", "/usr/share/doc/bzip2/manual.html"),
    "gettext-4": ("gettext-doc", "/usr/share/doc/gettext/gettext_4.html"),
    "gettext-1": ("gettext-doc", "/usr/share/doc/gettext/gettext_1.html"),
    "nodejs-path": ("nodejs-doc", "/usr/share/doc/nodejs/api/path.html"),
    "nodejs-fs": ("nodejs-doc", "/usr/share/doc/nodejs/api/fs.html"),
}
PACKAGES = sorted({package for package, _ in DEBIAN_DOCS.values()})

# Where a page or a style sheet names another file it loads.
_HTML_REFERENCE = re.compile(rb"""<(?:link|script|img)\b[^>]*?\b(?:href|src)\s*=\s*["']?([^"'\s>]+)""", re.I)
_CSS_REFERENCE = re.compile(rb"""url\(\s*["']?([^"')\s]+)""", re.I)


def available(names=None):
    """The pages of `names` (all by default) whose file is installed."""
    return [n for n in (names or DEBIAN_DOCS) if pathlib.Path(DEBIAN_DOCS[n][1]).is_file()]


def _local_references(data, pattern):
    for match in pattern.finditer(data):
        reference = match.group(1).decode("latin-1")
        parts = urllib.parse.urlsplit(reference)
        if parts.scheme or parts.netloc or not parts.path or parts.path.startswith("/"):
            continue  # another host, or the site's root: not ours to serve
        yield urllib.parse.unquote(parts.path)


def copy_pages(names, destination):
    """Copies each page into destination/NAME/, with the style sheets,
    scripts and images it loads from beside it (and those its style sheets
    load) when they are installed; a reference to a file that is missing, or
    outside the page's folder, is left to answer 404 as it would.
    Returns {name: path of the copied page}."""
    destination = pathlib.Path(destination)
    copied = {}
    for name in names:
        source = pathlib.Path(DEBIAN_DOCS[name][1])
        root = source.parent
        target_root = destination / name
        target_root.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(source, target_root / source.name)
        pending = [(source, _HTML_REFERENCE)]
        seen = set()
        while pending:
            path, pattern = pending.pop()
            for reference in _local_references(path.read_bytes(), pattern):
                wanted = (path.parent / reference).resolve()
                if wanted in seen or root not in wanted.parents or not wanted.is_file():
                    continue
                seen.add(wanted)
                target = target_root / wanted.relative_to(root)
                target.parent.mkdir(parents=True, exist_ok=True)
                shutil.copyfile(wanted, target)
                if wanted.suffix == ".css":
                    pending.append((wanted, _CSS_REFERENCE))
        copied[name] = target_root / source.name
    return copied
