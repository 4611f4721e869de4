// How a difference is shown: where it is, both sides escaped around the
// first character where they part, and a one-line repro that a shell runs.

// A text as a quoted literal with every invisible or ambiguous character
// escaped.
export function escape(text) {
  let out = "";
  for (const c of text) {
    const cp = c.codePointAt(0);
    if (c === "\n") out += "\\n";
    else if (c === "\t") out += "\\t";
    else if (c === "\r") out += "\\r";
    else if (c === "\\" || c === "\"") out += "\\" + c;
    else if (cp < 0x20 || (cp >= 0x7f && cp <= 0xa0) || cp === 0xad || (cp >= 0x2000 && cp <= 0x200f) ||
             (cp >= 0x2028 && cp <= 0x202f) || cp === 0x3000 || cp === 0xfeff || cp === 0xfffd) {
      out += "\\u" + cp.toString(16).padStart(4, "0");
    } else {
      out += c;
    }
  }
  return out;
}

// Both texts escaped, cut to a window around the first character where
// they differ.
export function showPair(a, b, before = 40, after = 80) {
  if (a === null || b === null) {
    const cut = t => {
      if (t === null) return "(none)";
      return `"${escape(t.length > before + after ? t.slice(0, before + after) + "…" : t)}"`;
    };
    return [cut(a), cut(b)];
  }
  let i = 0;
  while (i < a.length && i < b.length && a[i] === b[i]) ++i;
  const from = Math.max(0, i - before);
  const cut = t => (from > 0 ? "…" : "") + `"${escape(t.slice(from, i + after))}"` +
                   (t.length > i + after ? "…" : "");
  return [cut(a), cut(b)];
}

export function formatDifference(d) {
  const read = d.encoding ? `, read as ${d.encoding}` : "";
  const lines = [`${d.what} at ${d.path} (page ${d.pageAt}, output ${d.outputAt}${read})`];
  const [page, output] = showPair(d.page, d.output);
  lines.push(`  page:   ${page}`, `  output: ${output}`);
  if (d.detail) {
    const [a, b] = showPair(d.detail.page, d.detail.output);
    lines.push(`  rendered (${d.detail.model}): ${a}`, `                   vs ${b}`);
  }
  return lines.join("\n");
}

// The bytes as the format of a shell printf: printable ASCII as itself, LF,
// tab and CR as \n, \t and \r, every other byte in three octal digits (no
// digit that follows can join it), % doubled, inside single quotes.
export function printfArgument(bytes) {
  let out = "";
  for (const byte of bytes) {
    if (byte === 0x0a) out += "\\n";
    else if (byte === 0x09) out += "\\t";
    else if (byte === 0x0d) out += "\\r";
    else if (byte === 0x25) out += "%%";
    else if (byte === 0x5c) out += "\\\\";
    else if (byte === 0x27 || byte < 0x20 || byte >= 0x7f) out += "\\" + byte.toString(8).padStart(3, "0");
    else out += String.fromCharCode(byte);
  }
  return `'${out}'`;
}

// The command line that shows a page's difference: the page's bytes piped
// into the judge, run from the top of the source tree.
export function repro(bytes, whitespace, body) {
  return `printf ${printfArgument(bytes)} | tests/judge/judge.sh check -w ${whitespace} -b ${body}`;
}
