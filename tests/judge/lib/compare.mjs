// The judge: a page and its output, each decoded and parsed as a browser
// does (parse5, scripting on), must give the same tree where a reader or a
// script can tell:
//   - the same document mode and doctype;
//   - the same elements (name and namespace) in the same places, with the
//     same attributes (name, namespace, value) in the same order;
//   - the same text, exactly, in the elements that keep it (raw text and
//     RCDATA elements, everything under pre, listing and textarea) and in
//     SVG and MathML elements; template contents are compared like the rest;
//   - every comment of the output is one of the page, in order; a page's
//     comment may be missing only when it is an ordinary one, not a
//     conditional comment (data starting with "[if", "<![endif]" or "!");
//     the text nodes that a missing comment separated are compared joined;
//     a comment whose white space changed is a difference too, but one
//     that is reported only when nothing else differs, so that it hides
//     no difference that a reader sees;
//   - elsewhere the same text as CSS renders it (whitespace.mjs), under
//     both models. White space that ends the page (the last text node, up
//     to the last byte) is compared too, but reported last, like a
//     comment's: a line ends there, so no reader sees it, but the DOM
//     changes.
// judge() returns the first difference in document order, or null.
import { parse5 } from "./modules.mjs";
import { decode, readings } from "./decode.mjs";
import { EDGE, MODELS, collapse, edges } from "./whitespace.mjs";

const HTML = "http://www.w3.org/1999/xhtml";
const SVG = "http://www.w3.org/2000/svg";
const MATHML = "http://www.w3.org/1998/Math/MathML";

// HTML elements whose text is kept as written: the tokenizer's raw text
// and RCDATA elements (with scripting on, noscript too), and the elements
// whose text keeps its white space under the UA style sheet.
export const VERBATIM = new Set(["script", "style", "xmp", "iframe", "noembed", "noframes", "noscript",
                                 "textarea", "title", "plaintext", "pre", "listing"]);

// Text-level elements that the UA style sheet leaves inline, which CSS
// collapses white space across; any other element stands between two runs
// of text (a block, a replaced element, a line break).
const INLINE = new Set(["a", "abbr", "acronym", "b", "bdi", "bdo", "big", "cite", "code", "data", "del", "dfn",
                        "em", "font", "i", "ins", "kbd", "label", "mark", "nobr", "q", "s", "samp", "small",
                        "span", "strike", "strong", "sub", "sup", "time", "tt", "u", "var"]);

export function isConditional(data) {
  return data.startsWith("[if") || data.startsWith("<![endif]") || data.startsWith("!");
}

export function parse(text) {
  return parse5.parse(text, { sourceCodeLocationInfo: true, scriptingEnabled: true });
}

const isElement = node => node.tagName !== undefined;
const isText = node => node.nodeName === "#text";
const isComment = node => node.nodeName === "#comment";
const isForeign = node => node.namespaceURI === SVG || node.namespaceURI === MATHML;

function children(node) {
  if (node.nodeName === "template" && node.content) return node.content.childNodes;
  return node.childNodes ?? [];
}

// For every text node: whether it is compared exactly, and otherwise the
// nearest characters that are not white space before and after it in the
// flow of text that CSS collapses together.
function analyse(doc) {
  const info = new Map();
  const flow = [];
  const walk = (node, inVerbatim) => {
    const exactText = inVerbatim || isForeign(node);
    for (const child of children(node)) {
      if (isText(child)) {
        if (exactText) info.set(child, { exact: true });
        else flow.push(child);
      } else if (isElement(child)) {
        const html = child.namespaceURI === HTML;
        const verbatim = inVerbatim || (html && VERBATIM.has(child.tagName));
        const edge = !(html && INLINE.has(child.tagName));
        if (edge) flow.push(EDGE);
        walk(child, verbatim);
        if (edge) flow.push(EDGE);
      }
    }
  };
  walk(doc, false);
  let last = EDGE;
  for (const item of flow) {
    if (item === EDGE) {
      last = EDGE;
      continue;
    }
    info.set(item, { exact: false, before: last });
    const found = edges(item.value);
    if (found) last = found[1];
  }
  let next = EDGE;
  for (let i = flow.length - 1; i >= 0; --i) {
    const item = flow[i];
    if (item === EDGE) {
      next = EDGE;
      continue;
    }
    info.get(item).after = next;
    const found = edges(item.value);
    if (found) next = found[0];
  }
  return info;
}

// A parsed document and what analyse() found in it.
// `escape` is where the page's first ESC byte stands in `text`, or null.
export class Tree {
  constructor(text, escape = null) {
    this.text = text;
    this.escape = escape;
    this.doc = parse(text);
    this.info = analyse(this.doc);
    // Where the page's content ends: its last character, or the start of a
    // comment that never closes and so runs to the end.
    let last = this.doc;
    while (children(last).length) last = children(last)[children(last).length - 1];
    const at = last.sourceCodeLocation;
    this.end = isComment(last) && at && at.endOffset >= text.length ? at.startOffset : text.length;
  }

  // Whether `node` runs to the end of the page's content.
  atEnd(node) {
    return (node?.sourceCodeLocation?.endOffset ?? -1) >= this.end;
  }
}

const END_WHITE = "white space at the end of the page";

function location(node) {
  const at = node?.sourceCodeLocation;
  return at ? `${at.startLine}:${at.startCol}` : "-";
}

function label(node) {
  if (isElement(node)) {
    const prefix = node.namespaceURI === SVG ? "svg:" : node.namespaceURI === MATHML ? "math:" : "";
    return prefix + node.tagName;
  }
  return node.nodeName;
}

function difference(what, path, pageNode, outNode, page, output, detail) {
  return { what, path: path || "/", pageAt: location(pageNode), outputAt: location(outNode), page, output, detail };
}

const withoutWhite = text => text.replace(/[ \t\n\r]+/g, "");

// How an output comment can stand for a page comment: "kept" as it was,
// "reopened" (the page comment's data from the page's first ESC on: the
// profile passes every byte from there, and opens a comment that it was
// removing again, so that its rest stays a comment), or "changed" in its
// white space only; null when it cannot.
function commentMatch(page, out, pageTree) {
  if (page.data === out.data) return "kept";
  if (!isConditional(page.data) && reopenedData(page, pageTree) === out.data) return "reopened";
  if (withoutWhite(page.data) === withoutWhite(out.data)) return "changed";
  return null;
}

// A "<!--" comment's data from the page's first ESC on, when the ESC comes
// before the comment closes; else undefined. Up to the ESC the page reads as
// ASCII, so the data before it is the text written there, with the
// parser's line breaks and NULs.
function reopenedData(node, tree) {
  const at = node.sourceCodeLocation;
  const escape = tree.escape;
  if (escape === null || !at || escape < at.startOffset + 4) return undefined;
  const written = tree.text.slice(at.startOffset, at.endOffset);
  // Where the ESC sequence decodes to nothing, it may stand right at the end
  // of a comment that the end of the page closes.
  const open = escape < at.endOffset || (escape === at.endOffset && at.endOffset === tree.text.length &&
                                         !/--!?>$/.test(written));
  if (!open || !written.startsWith("<!--")) return undefined;
  const before = tree.text.slice(at.startOffset + 4, escape).replace(/\r\n?/g, "\n").replace(/\0/g, "\ufffd");
  if (node.data.startsWith(before)) return node.data.slice(before.length);
  // The ESC came inside the "-->" that closes the comment.
  if (before.startsWith(node.data)) return "";
  return undefined;
}

// Counts the nodes of one list of children by label as the walk meets them,
// for the paths of differences.
class Steps {
  constructor(path) {
    this.path = path;
    this.seen = new Map();
  }

  next(name) {
    this.seen.set(name, (this.seen.get(name) ?? 0) + 1);
    return `${this.path}/${name}[${this.seen.get(name)}]`;
  }
}

// The differences of one stretch of a page's children between two comments
// that stay (or the ends of a gap) and the output's children between the
// comments paired with them: the page's comments there were removed (a
// conditional one must not be), and its text nodes, joined, must compare
// with the output's text. Each difference carries `deferred` when it is
// reported only if nothing else differs. `here` names the text's path.
function stretchDifferences(pageNodes, outTexts, path, here, pageTree, outTree) {
  const found = [];
  const texts = pageNodes.filter(isText);
  const textDifference = () => {
    if (texts.length && outTexts.length) return compareText(texts, outTexts, here, pageTree, outTree);
    if (outTexts.length) {
      return difference("node only in the output", here, null, outTexts[0], null, joined(outTexts));
    }
    const text = joined(texts);
    const missing = difference("node missing from the output", here, texts[0], null, text, null);
    if (/^[ \t\n\r]*$/.test(text) && pageTree.atEnd(texts[texts.length - 1])) {
      return { ...missing, what: END_WHITE, deferred: true };
    }
    return missing;
  };
  for (const node of pageNodes) {
    if (isComment(node) && isConditional(node.data)) {
      found.push(difference("conditional comment removed", path, node, null, node.data, null));
    } else if (node === texts[0]) {
      const text = textDifference();
      if (text) found.push(text);
    }
  }
  if (!texts.length && outTexts.length) found.push(textDifference());
  return found;
}

const joined = nodes => nodes.map(node => node.value).join("");

// Aligns a gap of a page's children (text and comments between two of its
// elements) with the output's: each output comment stands for a page comment
// (commentMatch), in order; the page's other comments were removed, and
// the page's texts between two comments that stay are joined and compared
// with the output's text between the two comments that stand for them. Of
// the alignments, the one with the fewest differences, then the fewest
// deferred ones: so where two page comments have the same data, the output's
// comment stands for the one whose removal would have changed the text.
// Returns [{stretch: [page nodes], outTexts, pair: {page, out, how} | null}]
// in order, or {unmatched: the first output comment that stands for none}.
function alignGap(pageNodes, outNodes, path, pageTree, outTree) {
  const pageComments = [];
  pageNodes.forEach((node, i) => { if (isComment(node)) pageComments.push(i); });
  const outComments = outNodes.filter(isComment);
  const outTexts = [[]];
  for (const node of outNodes) {
    if (isComment(node)) outTexts.push([]);
    else outTexts[outTexts.length - 1].push(node);
  }
  const n = pageComments.length;
  const m = outComments.length;
  // The page's nodes after its comment a (-1: from the start) and before
  // its comment b (n: to the end).
  const stretch = (a, b) => pageNodes.slice(a < 0 ? 0 : pageComments[a] + 1, b < n ? pageComments[b] : undefined);
  const costs = new Map();
  const stretchCost = (a, b, s) => {
    const key = `${a} ${b} ${s}`;
    if (!costs.has(key)) {
      const found = stretchDifferences(stretch(a, b), outTexts[s], path, path, pageTree, outTree);
      const deferred = found.filter(d => d.deferred).length;
      costs.set(key, [found.length - deferred, deferred]);
    }
    return costs.get(key);
  };
  const better = (x, y) => !y || x[0] < y[0] || (x[0] === y[0] && x[1] < y[1]);
  // best[a + 1][s]: the cheapest way to have the first s output comments
  // stand for page comments up to a, the s-th for a.
  const best = Array.from({ length: n + 2 }, () => new Array(m + 1).fill(null));
  best[0][0] = { cost: [0, 0] };
  for (let a = -1; a < n; ++a) {
    for (let s = 0; s <= m; ++s) {
      const here = best[a + 1][s];
      if (!here) continue;
      if (s === m) {
        const cost = stretchCost(a, n, s);
        const total = [here.cost[0] + cost[0], here.cost[1] + cost[1]];
        if (better(total, best[n + 1][m]?.cost)) best[n + 1][m] = { cost: total, from: [a, s] };
        continue;
      }
      // Enough page comments must remain for the output comments after.
      for (let b = a + 1; b < n - (m - s - 1); ++b) {
        const how = commentMatch(pageNodes[pageComments[b]], outComments[s], pageTree);
        if (!how) continue;
        const cost = stretchCost(a, b, s);
        const total = [here.cost[0] + cost[0], here.cost[1] + cost[1] + (how === "changed" ? 1 : 0)];
        if (better(total, best[b + 1][s + 1]?.cost)) best[b + 1][s + 1] = { cost: total, from: [a, s], how };
      }
    }
  }
  if (!best[n + 1][m]) {
    let reached = 0;
    for (const row of best) row.forEach((cell, s) => { if (cell) reached = Math.max(reached, s); });
    return { unmatched: outComments[reached] };
  }
  const steps = [];
  for (let [b, s] = [n, m]; ;) {
    const { from, how } = best[b + 1][s];
    const [a, r] = from;
    const pair = b < n ? { page: pageNodes[pageComments[b]], out: outComments[s - 1], how } : null;
    steps.push({ stretch: stretch(a, b), outTexts: outTexts[r], pair });
    if (a < 0 && r === 0) break;
    [b, s] = [a, r];
  }
  return steps.reverse();
}

// Compares a gap of a page's children with the output's (alignGap): the
// first difference, or null; deferred ones go to pageTree.deferred.
function compareGap(pageNodes, outNodes, steps, pageTree, outTree) {
  if (!pageNodes.length && !outNodes.length) return null;
  const aligned = alignGap(pageNodes, outNodes, steps.path, pageTree, outTree);
  if (aligned.unmatched) {
    const extra = aligned.unmatched;
    return difference("comment not in the page", steps.path, null, extra, null, extra.data);
  }
  for (const { stretch, outTexts, pair } of aligned) {
    const here = stretch.some(isText) || outTexts.length ? steps.next("#text") : steps.path;
    for (const found of stretchDifferences(stretch, outTexts, steps.path, here, pageTree, outTree)) {
      if (!found.deferred) return found;
      pageTree.deferred.push(found);
    }
    if (!pair) continue;
    steps.next("#comment");
    if (pair.how === "changed") {
      pageTree.deferred.push(difference("comment's white space changed", steps.path, pair.page, pair.out,
                                        pair.page.data, pair.out.data));
    }
  }
  return null;
}

function compareText(parts, outParts, path, pageTree, outTree) {
  const text = joined(parts);
  const outText = joined(outParts);
  const first = pageTree.info.get(parts[0]);
  const last = pageTree.info.get(parts[parts.length - 1]);
  const outFirst = outTree.info.get(outParts[0]);
  const outLast = outTree.info.get(outParts[outParts.length - 1]);
  if (first.exact || outFirst.exact) {
    if (text === outText) return null;
    return difference("text", path, parts[0], outParts[0], text, outText);
  }
  for (const model of MODELS) {
    const a = collapse(text, first.before, last.after, model);
    const b = collapse(outText, outFirst.before, outLast.after, model);
    if (a === b) continue;
    const found = difference("rendered text", path, parts[0], outParts[0], text, outText,
                             { model, page: a, output: b });
    if (!(pageTree.atEnd(parts[parts.length - 1]) && outTree.atEnd(outParts[outParts.length - 1]) &&
          a.replace(/ $/, "") === b.replace(/ $/, ""))) {
      return found;
    }
    return { ...found, what: END_WHITE, deferred: true };
  }
  return null;
}

function compareAttributes(page, out, path) {
  const count = Math.max(page.attrs.length, out.attrs.length);
  for (let i = 0; i < count; ++i) {
    const a = page.attrs[i];
    const b = out.attrs[i];
    const name = (a ?? b).name;
    if (!a || !b || a.name !== b.name || a.namespace !== b.namespace || a.value !== b.value) {
      return difference("attribute", `${path}/@${name}`, page, out,
                        a ? `${a.name}=${a.value}` : null, b ? `${b.name}=${b.value}` : null);
    }
  }
  return null;
}

// A node's children: the elements (and the doctype) of the page and the
// output pair in order, and the gaps of text and comments before, between
// and after them are aligned on their own (compareGap): no comment stands
// for one across an element, and no text is joined across one.
function splitChildren(node) {
  const elements = [];
  const gaps = [[]];
  for (const child of children(node)) {
    if (isText(child) || isComment(child)) {
      gaps[gaps.length - 1].push(child);
    } else {
      elements.push(child);
      gaps.push([]);
    }
  }
  return { elements, gaps };
}

function compareChildren(page, out, path, pageTree, outTree) {
  const a = splitChildren(page);
  const b = splitChildren(out);
  const steps = new Steps(path);
  const count = Math.max(a.elements.length, b.elements.length);
  for (let i = 0; ; ++i) {
    const found = compareGap(a.gaps[i] ?? [], b.gaps[i] ?? [], steps, pageTree, outTree);
    if (found) return found;
    if (i === count) return null;
    const [x, y] = [a.elements[i], b.elements[i]];
    const here = steps.next(label(x ?? y));
    if (!x) return difference("node only in the output", here, null, y, null, describe(y));
    if (!y) return difference("node missing from the output", here, x, null, describe(x), null);
    const differs = compareNodes(x, y, here, pageTree, outTree);
    if (differs) return differs;
  }
}

function describe(node) {
  if (isText(node)) return node.value;
  if (isComment(node)) return `<!--${node.data}-->`;
  if (isElement(node)) return `<${label(node)}${node.attrs.map(a => ` ${a.name}="${a.value}"`).join("")}>`;
  if (node.nodeName === "#documentType") return `<!DOCTYPE ${node.name}>`;
  return node.nodeName;
}

function compareNodes(a, out, path, pageTree, outTree) {
  if (a.nodeName !== out.nodeName || (isElement(a) && a.namespaceURI !== out.namespaceURI)) {
    return difference("node", path, a, out, describe(a), describe(out));
  }
  if (a.nodeName === "#documentType") {
    const fields = n => `${n.name} | ${n.publicId} | ${n.systemId}`;
    return fields(a) === fields(out) ? null : difference("doctype", path, a, out, fields(a), fields(out));
  }
  if (!isElement(a)) return null;
  return compareAttributes(a, out, path) ?? compareChildren(a, out, path, pageTree, outTree);
}

export function compareTrees(pageTree, outTree) {
  if (pageTree.doc.mode !== outTree.doc.mode) {
    return difference("document mode", "/", null, null, pageTree.doc.mode, outTree.doc.mode);
  }
  pageTree.deferred = [];
  return compareChildren(pageTree.doc, outTree.doc, "", pageTree, outTree) ?? pageTree.deferred[0] ?? null;
}

// Where the first ESC byte stands in the decoded text. Before it the bytes
// decode one character each in the encodings the profile reads as ASCII
// (an ISO-2022-JP decoder is still in ASCII there): the length of what
// decodes before it. Null without one, and in UTF-16, where it is half of
// a character.
function escapeOffset(bytes, encoding) {
  const at = bytes.indexOf(0x1b);
  if (at < 0 || encoding.toLowerCase().startsWith("utf-16")) return null;
  return decode(bytes.subarray(0, at), encoding).length;
}

// A page's bytes, with its trees by encoding kept for the next output.
export class Page {
  constructor(bytes) {
    this.bytes = bytes;
    this.trees = new Map();
  }

  tree(encoding) {
    if (!this.trees.has(encoding)) {
      this.trees.set(encoding, new Tree(decode(this.bytes, encoding), escapeOffset(this.bytes, encoding)));
    }
    return this.trees.get(encoding);
  }
}

// The first difference between a page (bytes or a Page) and its output
// (bytes), or null; it names the encoding both were read in.
export function judge(page, output) {
  if (!(page instanceof Page)) page = new Page(page);
  const read = readings(page.bytes, output);
  if (read.mismatch) {
    return { ...difference("encoding", "/", null, null, read.mismatch[0], read.mismatch[1]), encoding: null };
  }
  for (const encoding of read.encodings) {
    const found = compareTrees(page.tree(encoding), new Tree(decode(output, encoding)));
    if (found) return { ...found, encoding };
  }
  return null;
}
