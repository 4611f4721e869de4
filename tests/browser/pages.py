"""The pages the browser test renders: the hostile pages in pages/, pages
built here so that what the filters act on falls across block boundaries,
and the pages in pages/gaps/, which the safe profile's rules as they stand
cannot keep identical (each with the reason)."""
import pathlib

HERE = pathlib.Path(__file__).parent
PAGES_DIR = HERE / "pages"
GAPS_DIR = PAGES_DIR / "gaps"

# Why each page in pages/gaps/ renders differently whatever the filter
# keeps verbatim: the rules name elements, and these pages preserve white
# space by other means.
GAPS = {
    "css-white-space.html": "white-space: pre / pre-wrap set by CSS on ordinary elements"
                            " (div, p, svg text) keeps space runs, tabs and line breaks",
}

# The 200000-byte blocks of the file program, the 1 MiB blocks of
# pagefilter-cli, and the 64-byte strides of a vectorised scan.
FILE_BLOCK = 200000
CLI_BLOCK = 1 << 20

_HEAD = (b"<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>%s</title>\n"
         b"<style>body { font: 16px/1.4 sans-serif; } pre, textarea { font: 14px monospace; }"
         b" b, i { background: #dde; }</style>\n</head>\n<body>\n<h1>%s</h1>\n")


def _constructs(n):
    """The n-th copy of each construct, as (bytes, index of the byte that is
    to land on the boundary). Each starts with a line break: after a long
    filler that break goes through the line joiner, so the joiner starts
    counting again and drops the breaks inside the construct."""
    return [
        (b"\n<p>alpha\nbeta</p>", 9),                       # LF between two words
        (b"\n<p>gamma\tdelta</p>", 9),                      # tab between two words
        (b"\n<p>one\r\ntwo</p>", 7),                        # CR LF between two words, CR on the mark
        (b"\n<pre>a    b\n\tc</pre>", 8),                   # a space run inside pre
        (b"\n<textarea>x  y\n z</textarea>", 6),            # the tag name of a verbatim element
        (b"\n<p id=\"c%d\">-</p><script>document.getElementById('c%d').textContent"
         b" = \"<!--\" + \"x\" + \"-->\";</script>" % (n, n), 0),  # filled in below
        (b"\n<p><b>x</b>\n<i>y</i></p>", 12),               # LF between inline elements
    ]


def _with_opener_mark(construct):
    data, index = construct
    if index == 0:  # the "!" of the comment opener inside the script's string
        index = data.index(b"<!--") + 1
    return data, index


def _filler(length):
    """A comment: no byte that the whitespace stage acts on, nothing shown."""
    assert length >= 7
    return b"<!--" + b"x" * (length - 7) + b"-->"


def boundary_page(title, marks):
    """A page whose constructs land on the given offsets: `marks` lists
    (offset, construct number); the construct's marked byte is at offset."""
    out = bytearray(_HEAD % (title.encode(), title.encode()))
    for n, offset in enumerate(marks):
        data, index = _with_opener_mark(_constructs(n)[n % 7])
        gap = offset - index - len(out)
        if gap < 7:
            raise ValueError(f"offset {offset} is too close to the previous construct")
        out += _filler(gap) + data
    out += b"\n<p>end</p>\n</body>\n</html>\n"
    return bytes(out)


def _marks_on_strides(stride, shift, count, start):
    """`count` offsets of the form k * stride + shift, each far enough past
    the one before for a construct and a filler."""
    marks, offset = [], start
    for _ in range(count):
        k = (offset + 160) // stride + 1
        offset = k * stride + shift
        marks.append(offset)
    return marks


def boundary_pages():
    """Pages whose constructs straddle 64-byte strides, the file program's
    200000-byte blocks and the command's 1 MiB block, each on the last byte
    before the boundary and on the first byte after it."""
    found = {}
    for shift, side in ((-1, "before"), (0, "after")):
        marks = _marks_on_strides(64, shift, 14, 256)
        found[f"boundary-64-{side}.html"] = boundary_page(f"Constructs on 64-byte strides ({side})", marks)
        marks = sorted([k * FILE_BLOCK + shift for k in range(1, 7)] + [CLI_BLOCK + shift])
        found[f"boundary-200000-{side}.html"] = boundary_page(
            f"Constructs on 200000-byte blocks and the 1 MiB block ({side})", marks)
    return found


def hostile_pages():
    """Every page that the default profile visibly changes, by name."""
    found = {path.name: path.read_bytes() for path in sorted(PAGES_DIR.glob("*.html"))}
    found.update(boundary_pages())
    return found


def gap_pages():
    return {path.name: path.read_bytes() for path in sorted(GAPS_DIR.glob("*.html"))}
