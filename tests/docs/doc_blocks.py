#!/usr/bin/python3
"""The code blocks of README.md and docs/, and the tests that take them.

Every fenced code block of the documentation is run or compiled by a test,
exactly as written. The line right above a block names that test:

    <!-- test: scripts/embed_check.sh -->
    ```c
    ...
    ```

and the test asks for the blocks marked with its own path. A block that
shows no code (a diagram, some output) has the language `text` and no test.

    doc_blocks.py take TEST FILE...   the blocks of FILE... marked for TEST,
                                      each followed by a NUL byte; fails
                                      when there is none
    doc_blocks.py check               fails on a block that no test takes
                                      (no mark, a test that does not exist
                                      or never reads the file) and on a
                                      link between the pages that leads
                                      nowhere

Tests in Python import it and call taken(TEST, FILE...).
"""

from __future__ import annotations

import dataclasses
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]
FENCE = re.compile(r"^( *)(```+)\s*([\w+-]*)\s*$")
MARK = re.compile(r"^\s*<!-- test: (\S+) -->\s*$")
LINK = re.compile(r"(?<!!)\[[^\]]*\]\(([^)\s]+)\)|!\[[^\]]*\]\(([^)\s]+)\)")
HEADING = re.compile(r"^#{1,6} +(.*?) *#*$")


@dataclasses.dataclass(frozen=True)
class Block:
    path: pathlib.Path  # the Markdown file
    line: int           # of the opening fence, from 1
    language: str
    test: str | None    # the test that takes it, as the mark names it
    text: str           # without the fences and the fences' indentation

    def where(self) -> str:
        return f"{_relative(self.path)}:{self.line}"


def _relative(path: pathlib.Path) -> str:
    path = path.resolve()
    return path.relative_to(ROOT).as_posix() if path.is_relative_to(ROOT) else str(path)


def blocks(path: pathlib.Path) -> list[Block]:
    """Every fenced block of a Markdown file, in order."""
    lines = pathlib.Path(path).read_text().splitlines()
    found = []
    index = 0
    while index < len(lines):
        opening = FENCE.match(lines[index])
        if not opening:
            index += 1
            continue
        indent, fence, language = opening.groups()
        mark = MARK.match(lines[index - 1]) if index else None
        body = []
        end = index + 1
        while end < len(lines) and lines[end].strip() != fence:
            body.append(lines[end][len(indent):] if lines[end].startswith(indent) else lines[end].lstrip())
            end += 1
        if end == len(lines):
            raise ValueError(f"{_relative(pathlib.Path(path))}:{index + 1}: a code block that is never closed")
        text = "\n".join(body) + "\n"
        found.append(Block(pathlib.Path(path), index + 1, language, mark.group(1) if mark else None, text))
        index = end + 1
    return found


def taken(test: str, *paths: pathlib.Path | str) -> list[Block]:
    """The blocks of these files that are marked for `test` (a path from the
    source's root); at least one, or the test would check nothing."""
    found = [block for path in paths for block in blocks(pathlib.Path(path)) if block.test == test]
    if not found:
        raise LookupError(f"no code block of {', '.join(map(str, paths))} is marked for {test}")
    return found


def documentation(root: pathlib.Path = ROOT) -> list[pathlib.Path]:
    return [root / "README.md", *sorted((root / "docs").glob("*.md"))]


def anchor(heading: str) -> str:
    """The anchor that GitHub gives a heading."""
    text = re.sub(r"[`*_]|\[([^\]]*)\]\([^)]*\)", r"\1", heading).strip().lower()
    return re.sub(r"[^\w\- ]", "", text).replace(" ", "-")


def anchors(path: pathlib.Path) -> set[str]:
    found: set[str] = set()
    in_block = False
    for line in path.read_text().splitlines():
        if FENCE.match(line):
            in_block = not in_block
        elif not in_block and (heading := HEADING.match(line)):
            name = anchor(heading.group(1))
            suffix = 0
            while (name if not suffix else f"{name}-{suffix}") in found:
                suffix += 1
            found.add(name if not suffix else f"{name}-{suffix}")
    return found


def problems(root: pathlib.Path = ROOT) -> list[str]:
    found = []
    for page in documentation(root):
        where = _relative(page)
        for block in blocks(page):
            if block.language == "text":
                continue
            if not block.language:
                found.append(f"{block.where()}: a code block without a language (`text` if it is no code)")
            if block.test is None:
                found.append(f"{block.where()}: a {block.language} block that no test takes "
                             "(mark it <!-- test: PATH --> and have that test take it)")
                continue
            test = root / block.test
            if not test.is_file():
                found.append(f"{block.where()}: marked for {block.test}, which does not exist")
                continue
            text = test.read_text()
            if where not in text or "doc_blocks" not in text:
                found.append(f"{block.where()}: marked for {block.test}, which does not take the blocks of {where}")
        text = page.read_text()
        outside_blocks = re.sub(r"^( *)```.*?^\1```", "", text, flags=re.S | re.M)
        for match in LINK.finditer(outside_blocks):
            target = match.group(1) or match.group(2)
            if re.match(r"[a-z]+:", target):
                continue
            file, _, fragment = target.partition("#")
            linked = (page.parent / file).resolve() if file else page
            if not linked.exists():
                found.append(f"{where}: a link to {target}, which does not exist")
            elif fragment and linked.suffix == ".md" and fragment not in anchors(linked):
                found.append(f"{where}: a link to {target}, whose heading does not exist")
    return found


def main(argv: list[str]) -> int:
    if len(argv) >= 3 and argv[0] == "take":
        try:
            chosen = taken(argv[1], *argv[2:])
        except (LookupError, OSError, ValueError) as error:
            print(f"doc_blocks.py: {error}", file=sys.stderr)
            return 1
        for block in chosen:
            sys.stdout.write(block.text + "\0")
        return 0
    if argv == ["check"]:
        try:
            found = problems()
        except ValueError as error:
            found = [str(error)]
        for problem in found:
            print(problem)
        count = sum(len(blocks(page)) for page in documentation()) if not found else 0
        print(f"{len(documentation())} pages, {count} code blocks, {len(found)} problems" if not found
              else f"{len(found)} problems")
        return 1 if found else 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
