"""Filter HTML pages: collapse whitespace, strip comments, join lines.

The same filter as the ``pagefilter`` program, for pages held in memory, pages
that arrive in pieces, and files. All work is on bytes; no character encoding
is assumed.

Modes (the numbers of the program's "config.ini"): WhitespaceMode and
BodyMode name them, from the library's mode table, and every function takes
either a member or its number.

  whitespace  collapse runs of spaces, drop tabs, both (the default), or
              leave whitespace as it is
  body        after the line holding <BODY>: strip <!-- --> comments, join
              lines into lines of more than 300 bytes, both (the default),
              or leave the body as it is

Functions and classes:

  filter(data, whitespace=2, body=6, *, safe=False) -> bytes
      A whole page in memory (bytes, bytearray, memoryview).
  Filter(whitespace=2, body=6, *, safe=False)
      Streaming: feed(chunk) -> bytes for each piece, then finish() -> bytes;
      flush() -> bytes hands over what small chunks left waiting.
  filter_file(src, dst, whitespace=2, body=6, fsync=False, *, safe=False) -> FileResult
      A file to a file, streamed, with dst replaced atomically.

safe=True is the rendering-safe profile: the modes apply only where nothing
a reader of the page sees changes. <pre>, <textarea>, <script>, <style>,
<xmp>, <listing>, <plaintext>, quoted attribute values, conditional comments
and declarations are kept as they are, and a dropped tab or line break
between two words becomes one space. Without it, every byte is the pagefilter
program's.

Every function raises ValueError for an unknown mode. The bytes are filtered
with the GIL released, so threads filtering at once run in parallel (inputs
under 16 KiB keep it: they are filtered faster than the GIL changes hands).

For many files on a Dask cluster, see pagefilter.dask (and
``python3 -m pagefilter.dask --help``).
"""


import enum
import os
from typing import NamedTuple, Union

from . import _pagefilter
from ._pagefilter import Filter, filter, version
from ._pagefilter import filter_file as _filter_file

__all__ = ["BodyMode", "Filter", "FileResult", "WhitespaceMode", "filter", "filter_file", "version",
           "__version__"]


def _modes(name: str, stage: str, table) -> type[enum.IntEnum]:
    """An IntEnum of one stage's modes, from the library's mode table."""
    modes = enum.IntEnum(name, [(mode_name.upper().replace("-", "_"), number) for number, mode_name in table],
                         module=__name__)
    modes.__doc__ = f"The {stage} stage's modes: " + ", ".join(f"{mode.name} {mode.value}" for mode in modes) + "."
    return modes


WhitespaceMode = _modes("WhitespaceMode", "whitespace", _pagefilter._WHITESPACE_MODES)
BodyMode = _modes("BodyMode", "body filter", _pagefilter._BODY_MODES)

__version__: str = version()

StrPath = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]

# help(pagefilter) lists these under the package, where users find them.
Filter.__module__ = __name__


class FileResult(NamedTuple):
    """What filter_file did: bytes read from the source and written to the destination."""

    bytes_in: int
    bytes_out: int


def filter_file(src: StrPath, dst: StrPath, whitespace: int = _pagefilter._DEFAULT_WHITESPACE,
                body: int = _pagefilter._DEFAULT_BODY, fsync: bool = False, *, safe: bool = False) -> FileResult:
    """Filter the file src into dst and return FileResult(bytes_in, bytes_out).

    safe=True applies the modes as filter(..., safe=True) does. The file is
    streamed in blocks, so memory use does not depend on its size,
    and the GIL is released for the whole file. The output goes to a temporary
    file ".<name>.pagefilter-tmp.XXXXXX" in dst's directory, which is renamed
    to dst only when complete: dst is either left as it was or replaced by the
    whole result, never partly written. A file replaced keeps its permissions;
    a dst that is a symbolic link is followed (the file it names is replaced,
    the link stays).
    On failure the temporary file is removed. fsync=True flushes the file and
    then its directory to the disk. src and dst may be the same file.

    Raises ValueError for an unknown mode, and OSError (with errno, strerror and
    the path that failed as filename) when a file cannot be read or written.
    """
    bytes_in, bytes_out = _filter_file(src, dst, whitespace, body, fsync, safe=safe)
    return FileResult(bytes_in, bytes_out)
