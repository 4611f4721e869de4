// White space as CSS renders it with `white-space: normal` (CSS Text 3,
// section 4.1): a run of spaces, tabs and segment breaks is one space,
// except that a run holding a segment break (the spaces and tabs around it
// go first) is transformed by what stands on either side of it:
//   - beside U+200B ZERO WIDTH SPACE it renders as nothing;
//   - "css": between two characters whose East Asian Width is F, W or H,
//     neither of them Hangul, it renders as nothing;
//   - "chromium": Chromium keeps a space there (it applies only the first
//     rule);
//   - otherwise it is one space.
// A page and its output must collapse alike under both models: only then do
// they render alike in every browser. Neither model removes the spaces at
// the start and end of a line, which would need layout: a run is one space
// wherever it stands, so the judge is strict there.
import { eastAsianWidthType } from "./modules.mjs";

export const MODELS = ["css", "chromium"];

// Document white space (CSS Text 3): space, tab and the segment break. The
// HTML parser has already made every CR and CR LF of the page an LF; a CR
// written as a character reference is rendered as a space.
const isWhite = c => c === " " || c === "\t" || c === "\n" || c === "\r";

export const ZWSP = "\u200b";
// Stands for the edge of a text run that no text continues (the start or
// end of a block, a replaced element, a line break): neither zero-width nor
// wide.
export const EDGE = "\uFFFC";

const HANGUL = /\p{Script=Hangul}/u;

export function wideNonHangul(c) {
  if (c === EDGE) return false;
  const type = eastAsianWidthType(c.codePointAt(0));
  return (type === "fullwidth" || type === "wide" || type === "halfwidth") && !HANGUL.test(c);
}

function lastChar(text, end) {
  const cp = text.codePointAt(end - 1);
  // The low half of a surrogate pair: the whole character.
  if (end >= 2 && cp >= 0xdc00 && cp <= 0xdfff) return String.fromCodePoint(text.codePointAt(end - 2));
  return String.fromCodePoint(cp);
}

// What a run of white space renders as, given the characters before and
// after it (EDGE where no text continues).
export function collapseRun(run, before, after, model) {
  if (!run.includes("\n")) return " ";
  if (before === ZWSP || after === ZWSP) return "";
  if (model === "css" && wideNonHangul(before) && wideNonHangul(after)) return "";
  return " ";
}

// `text` as it renders, each white space run replaced by what it renders
// as; `before` and `after` are the nearest characters of the surrounding
// text that are not white space.
export function collapse(text, before, after, model) {
  let out = "";
  let i = 0;
  while (i < text.length) {
    if (!isWhite(text[i])) {
      let j = i;
      while (j < text.length && !isWhite(text[j])) ++j;
      out += text.slice(i, j);
      i = j;
      continue;
    }
    let j = i;
    while (j < text.length && isWhite(text[j])) ++j;
    const b = i > 0 ? lastChar(text, i) : before;
    const a = j < text.length ? String.fromCodePoint(text.codePointAt(j)) : after;
    out += collapseRun(text.slice(i, j), b, a, model);
    i = j;
  }
  return out;
}

// The first and last characters of `text` that are not white space, or
// null when it is all white space.
export function edges(text) {
  let i = 0;
  while (i < text.length && isWhite(text[i])) ++i;
  if (i === text.length) return null;
  let j = text.length;
  while (isWhite(text[j - 1])) --j;
  return [String.fromCodePoint(text.codePointAt(i)), lastChar(text, j)];
}
