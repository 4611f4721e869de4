#!/usr/bin/env python3
"""Makes a benchmark page: a short head, a <body> line, then the bodies of
real HTML pages found on this machine (or synthetic ones where there are
none), repeated to the size asked for. With --crlf, every line ends in
CR LF and is indented by tabs, as pages made on Windows often are."""
import argparse
import os
import random
import re

BODY = re.compile(rb"<body[^>]*>", re.IGNORECASE)


def real_bodies(roots, limit):
    found, total = [], 0
    for root in roots:
        for directory, _, files in os.walk(root):
            for name in sorted(files):
                if not name.endswith((".html", ".htm")):
                    continue
                try:
                    with open(os.path.join(directory, name), "rb") as f:
                        page = f.read()
                except OSError:
                    continue
                match = BODY.search(page)
                if match is None or len(page) < 2048:
                    continue
                body = page[match.end():]
                found.append(body)
                total += len(body)
                if total >= limit:
                    return found
    return found


def synthetic_bodies():
    rng = random.Random(7)
    words = [b"harbour", b"ferry", b"pier", b"timetable", b"the", b"a", b"of", b"and",
             b"island", b"ticket", b"<b>note</b>", b"<a href=\"x.html\">link</a>", b"&amp;"]
    bodies = []
    for _ in range(200):
        lines = []
        for _ in range(rng.randint(20, 80)):
            text = b" ".join(rng.choice(words) for _ in range(rng.randint(3, 18)))
            kind = rng.random()
            if kind < 0.1:
                lines.append(b"<!-- " + text + b" -->")
            elif kind < 0.5:
                lines.append(b"  <p>" + text + b"</p>")
            else:
                lines.append(b"    " + text)
        bodies.append(b"\n".join(lines) + b"\n")
    return bodies


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("output")
    parser.add_argument("--size", type=int, default=256 * 1000 * 1000)
    parser.add_argument("--crlf", action="store_true")
    args = parser.parse_args()

    bodies = real_bodies(["/usr/share/doc", "/usr/share"], 64 * 1000 * 1000) or synthetic_bodies()
    if args.crlf:
        converted = []
        for body in bodies:
            lines = body.replace(b"\r\n", b"\n").split(b"\n")
            converted.append(b"\r\n".join(b"\t" * (i % 4) + line.lstrip(b" ") for i, line in enumerate(lines)))
        bodies = converted
    end = b"\r\n" if args.crlf else b"\n"
    head = end.join([b"<!DOCTYPE html>", b"<html>", b"<head><title>corpus</title></head>",
                     b"<body>", b""])
    with open(args.output, "wb") as out:
        out.write(head)
        written = len(head)
        while written < args.size:
            for body in bodies:
                piece = body[: args.size - written]
                out.write(piece)
                written += len(piece)
                if written >= args.size:
                    break


if __name__ == "__main__":
    main()
