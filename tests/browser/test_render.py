"""What readers see: pages rendered in headless Chromium before and after
pagefilter-cli, compared by rendered text, verbatim elements, form fields,
attributes, console, layout and a full-page screenshot (render_check.py).

With the safe profile (--safe) every page renders identically in every mode
pair; without it, the same harness shows what the modes change.
"""
import hashlib

import pytest

import pages
from conftest import MODE_PAIRS, run_cli

HOSTILE = pages.hostile_pages()
GAP_PAGES = pages.gap_pages()

# The Debian pages rendered here (debian_docs.DEBIAN_DOCS has more), and the
# mode pairs they are filtered in: a tall page costs seconds per render, so
# the everything-on pair and one pair per stage on its own.
REAL = ["gettext-4", "bzip2-manual", "nodejs-path"]
REAL_MODE_PAIRS = [(2, 6), (0, 5), (1, 4)]


def load(name, docs):
    """(page bytes, name it is served as, assets directory or None)."""
    if name in HOSTILE:
        return HOSTILE[name], "page.html", None
    if name in GAP_PAGES:
        return GAP_PAGES[name], "page.html", None
    path = docs[name]
    return path.read_bytes(), path.name, path.parent


_results = {}


def compare_filtered(browser, docs, name, whitespace, body, options):
    """The differences between a page and its filtered version; a filtered
    version seen before (many mode pairs give the same bytes) is not
    rendered again, nor one that is the page's own bytes (that a page
    renders the same when loaded again is a test of its own)."""
    page, served_as, assets = load(name, docs)
    filtered = run_cli(page, whitespace, body, *options)
    if filtered == page:
        return []
    key = (name, hashlib.sha256(filtered).hexdigest())
    if key not in _results:
        _results[key] = browser.compare(page, filtered, name=served_as, assets=assets)
    return _results[key]


# ---------------------------------------------------------------------------
# The harness itself: no difference where a reader sees none, and each check
# catches what it is there for.

# Pairs of pages that render identically.
EQUIVALENT = [
    ("space run in a paragraph", b"<p>one   two</p>", b"<p>one two</p>"),
    ("line break between words", b"<p>one\ntwo</p>", b"<p>one two</p>"),
    ("tab between words", b"<p>one\ttwo</p>", b"<p>one two</p>"),
    ("CR LF for LF", b"<p>one\ntwo</p>\n<p>three</p>\n", b"<p>one\r\ntwo</p>\r\n<p>three</p>\r\n"),
    ("indentation between blocks", b"<ul>\n  <li>a</li>\n\t<li>b</li>\n</ul>", b"<ul><li>a</li><li>b</li></ul>"),
    ("comment between blocks", b"<p>a</p><!-- note\n -->\n<p>b</p>", b"<p>a</p><p>b</p>"),
    ("line break inside a start tag", b"<p\nclass=\"x\">a</p>", b"<p class=\"x\">a</p>"),
    ("line break between inline elements", b"<b>a</b>\n<i>b</i>", b"<b>a</b> <i>b</i>"),
    ("trailing spaces", b"<p>a   \n</p>  \n<p>b</p>", b"<p>a</p><p>b</p>"),
]

# Pairs of pages that differ, and the check that must say so.
DETECTED = [
    ("glued words", b"<p>one\ntwo</p>", b"<p>onetwo</p>", "text"),
    ("pre flattened", b"<pre>a  b\n c</pre>", b"<pre>a b c</pre>", "verbatim"),
    ("textarea value", b"<textarea>a  b</textarea>", b"<textarea>a b</textarea>", "forms"),
    ("input value", b"<input value=\"a  b\">", b"<input value=\"a b\">", "forms"),
    ("selected option", b"<select><option>a<option selected>b</select>",
     b"<select><option>a<option>b</select>", "forms"),
    ("title attribute only", b"<p title=\"a  b\">x</p>", b"<p title=\"a b\">x</p>", "attributes"),
    ("script output to the console", b"<script>console.log('a  b')</script>",
     b"<script>console.log('a b')</script>", "console"),
    ("script broken", b"<script>var x = 1;\n</script>", b"<script>var x =\n</script>", "console"),
    ("text written by a script", b"<p id=o></p><script>o.textContent = 'a' + 'b'</script>",
     b"<p id=o></p><script>o.textContent = 'a' + 'c'</script>", "text"),
    ("box moved", b"<div style=\"height:10px\"></div><p>x</p>", b"<div style=\"height:11px\"></div><p>x</p>",
     "layout"),
    ("colour only", b"<style>p{color:#000}</style><p>x</p>", b"<style>p{color:#010000}</style><p>x</p>",
     "screenshot"),
    ("below the first screenful", b"<div style=\"height:9000px\"></div><p>x</p>",
     b"<div style=\"height:9000px\"></div><p>y</p>", "screenshot"),
]


@pytest.mark.parametrize("original,changed", [row[1:] for row in EQUIVALENT], ids=[row[0] for row in EQUIVALENT])
def test_equivalent_pages_show_no_difference(browser, original, changed):
    assert browser.compare(original, changed) == []


@pytest.mark.parametrize("original,changed,check", [row[1:] for row in DETECTED], ids=[row[0] for row in DETECTED])
def test_each_check_catches_its_kind_of_change(browser, original, changed, check):
    found = browser.compare(original, changed)
    assert check in {d.check for d in found}, found
    if check == "screenshot" and b"9000px" in original:
        # the strip below the first screenful, not only the viewport
        assert any("y 9" in d.detail for d in found if d.check == "screenshot"), found


# ---------------------------------------------------------------------------
# Every page, loaded twice, shows no difference: no noise from fonts, the
# caret, scroll bars, late loads or timing.

@pytest.mark.parametrize("name", [*HOSTILE, *GAP_PAGES, *REAL])
def test_page_renders_the_same_when_loaded_again(browser, docs, name):
    page, served_as, assets = load(name, docs)
    assert browser.compare(page, page, name=served_as, assets=assets) == []


# ---------------------------------------------------------------------------
# The default profile is caught on every hostile page: one mode pair in
# which it changes what a reader sees, and a check that says so.

DEFAULT_BREAKS = {
    "attributes.html": (0, 4, "attributes"),
    "attributes-odd.html": (0, 4, "forms"),
    "comment-glue.html": (0, 4, "text"),
    "conditional-comments.html": (3, 4, "text"),
    "doctype-xml.html": (0, 7, "text"),
    "encoding-1252.html": (1, 7, "text"),
    "encoding-default.html": (3, 5, "text"),
    "encoding-iso-2022-jp.html": (0, 4, "text"),
    "encoding-sjis.html": (1, 7, "text"),
    "encoding-utf16.html": (1, 7, "text"),
    "plaintext.html": (3, 4, "verbatim"),
    "pre-markup.html": (0, 4, "verbatim"),
    "pre-table.html": (0, 7, "verbatim"),
    "rawtext-comments.html": (0, 4, "text"),
    "script-comment.html": (3, 5, "console"),
    "script-dom.html": (0, 7, "text"),
    "script-escapes.html": (0, 7, "verbatim"),
    "style-content.html": (3, 5, "screenshot"),
    "svg-preserve.html": (0, 4, "text"),
    "tags-split.html": (1, 7, "layout"),
    "textarea-forms.html": (3, 4, "verbatim"),
    "unclosed-script.html": (0, 7, "verbatim"),
    "whitespace-combos.html": (1, 7, "text"),
    "words-crlf.html": (3, 5, "text"),
    "words-lf.html": (3, 5, "text"),
    "xmp-listing.html": (0, 7, "verbatim"),
    "zero-width-breaks.html": (0, 5, "text"),
    "boundary-64-before.html": (3, 5, "text"),
    "boundary-64-after.html": (3, 5, "text"),
    "boundary-200000-before.html": (3, 5, "text"),
    "boundary-200000-after.html": (3, 5, "text"),
}


def test_every_hostile_page_has_a_known_break():
    assert sorted(DEFAULT_BREAKS) == sorted(HOSTILE)


@pytest.mark.parametrize("name", sorted(DEFAULT_BREAKS))
def test_the_default_profile_is_caught(browser, docs, name):
    whitespace, body, check = DEFAULT_BREAKS[name]
    found = compare_filtered(browser, docs, name, whitespace, body, [])
    assert check in {d.check for d in found}, found


# ---------------------------------------------------------------------------
# The promise: filtered with the profile, every page renders identically in
# every mode pair.

CASES = [pytest.param(name, w, b, id=f"{name}-w{w}-b{b}") for name in HOSTILE for w, b in MODE_PAIRS]
CASES += [pytest.param(name, w, b, id=f"{name}-w{w}-b{b}",
                       marks=pytest.mark.xfail(reason=f"beyond the profile's rules: {why}", strict=False))
          for name, why in pages.GAPS.items() for w, b in MODE_PAIRS]
CASES += [pytest.param(name, w, b, id=f"{name}-w{w}-b{b}") for name in REAL for w, b in REAL_MODE_PAIRS]


@pytest.mark.parametrize("name,whitespace,body", CASES)
def test_filtered_page_renders_the_same(browser, docs, name, whitespace, body):
    found = compare_filtered(browser, docs, name, whitespace, body, ["--safe"])
    assert not found, "\n".join(map(str, found))
