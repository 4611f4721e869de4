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
export class Tree {
  constructor(text) {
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

// Which of the page's comments the output's are, in order: each output
// comment is a page comment as it stands, or one whose white space changed;
// the page's other comments were removed. Of the ways to pair them, the one
// that removes the fewest conditional comments, then changes the fewest.
// Returns {pairs: Map(page comment -> output comment)} or {unmatched: the
// first output comment that no way pairs}.
function pairComments(page, out) {
  const n = page.length;
  const m = out.length;
  // best[i][j]: the cost of pairing the first j output comments within the
  // first i of the page, [conditional ones removed, changed], and how.
  const best = Array.from({ length: n + 1 }, () => new Array(m + 1).fill(null));
  best[0][0] = { cost: [0, 0] };
  const better = (a, b) => !b || a[0] < b[0] || (a[0] === b[0] && a[1] < b[1]);
  const offer = (i, j, cost, from, step) => {
    if (better(cost, best[i][j]?.cost)) best[i][j] = { cost, from, step };
  };
  for (let i = 0; i < n; ++i) {
    for (let j = 0; j <= m; ++j) {
      const here = best[i][j];
      if (!here) continue;
      offer(i + 1, j, [here.cost[0] + (isConditional(page[i].data) ? 1 : 0), here.cost[1]], [i, j], "removed");
      if (j === m) continue;
      if (page[i].data === out[j].data) offer(i + 1, j + 1, here.cost, [i, j], "kept");
      else if (withoutWhite(page[i].data) === withoutWhite(out[j].data)) {
        offer(i + 1, j + 1, [here.cost[0], here.cost[1] + 1], [i, j], "changed");
      }
    }
  }
  if (!best[n][m]) {
    let reached = 0;
    for (const row of best) row.forEach((cell, j) => { if (cell) reached = Math.max(reached, j); });
    return { unmatched: out[reached] };
  }
  const pairs = new Map();
  const removed = [];
  for (let [i, j] = [n, m]; i > 0;) {
    const { from, step } = best[i][j];
    if (step === "removed") removed.push(page[from[0]]);
    else pairs.set(page[from[0]], { out: out[from[1]], changed: step === "changed" });
    [i, j] = from;
  }
  return { pairs, removed: removed.reverse() };
}

// The children of a page's node with its removed comments dropped and the
// text nodes they separated joined: [{node} | {text, parts}].
function keptChildren(pageList, outList, path, deferred) {
  const paired = pairComments(pageList.filter(isComment), outList.filter(isComment));
  if (paired.unmatched) {
    const extra = paired.unmatched;
    return { error: difference("comment not in the page", path, null, extra, null, extra.data) };
  }
  const conditional = paired.removed.find(c => isConditional(c.data));
  if (conditional) {
    return { error: difference("conditional comment removed", path, conditional, null, conditional.data, null) };
  }
  const kept = [];
  for (const node of pageList) {
    if (isComment(node)) {
      const pair = paired.pairs.get(node);
      if (!pair) continue;
      if (pair.changed) {
        deferred.push(difference("comment's white space changed", path, node, pair.out, node.data, pair.out.data));
      }
    }
    const last = kept[kept.length - 1];
    if (isText(node) && last && isText(last.node)) {
      last.parts.push(node);
      last.text += node.value;
    } else {
      kept.push({ node, parts: [node], text: isText(node) ? node.value : undefined });
    }
  }
  return { kept };
}

function compareText(page, out, path, pageTree, outTree) {
  const first = pageTree.info.get(page.parts[0]);
  const last = pageTree.info.get(page.parts[page.parts.length - 1]);
  const outInfo = outTree.info.get(out);
  if (first.exact || outInfo.exact) {
    if (page.text === out.value) return null;
    return difference("text", path, page.node, out, page.text, out.value);
  }
  for (const model of MODELS) {
    const a = collapse(page.text, first.before, last.after, model);
    const b = collapse(out.value, outInfo.before, outInfo.after, model);
    if (a === b) continue;
    const found = difference("rendered text", path, page.node, out, page.text, out.value,
                             { model, page: a, output: b });
    if (!(pageTree.atEnd(page.parts[page.parts.length - 1]) && outTree.atEnd(out) &&
          a.replace(/ $/, "") === b.replace(/ $/, ""))) {
      return found;
    }
    pageTree.deferred.push({ ...found, what: END_WHITE });
    return null;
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

function compareChildren(page, out, path, pageTree, outTree) {
  const outList = children(out);
  const { kept, error } = keptChildren(children(page), outList, path, pageTree.deferred);
  if (error) return error;
  const seen = new Map();
  for (let i = 0; i < Math.max(kept.length, outList.length); ++i) {
    const a = kept[i];
    const b = outList[i];
    const name = label(a ? a.node : b);
    seen.set(name, (seen.get(name) ?? 0) + 1);
    const here = `${path}/${name}[${seen.get(name)}]`;
    if (!a) return difference("node only in the output", here, null, b, null, describe(b));
    if (!b) {
      const found = difference("node missing from the output", here, a.node, null, describe(a.node), null);
      const white = a.text !== undefined && /^[ \t\n\r]*$/.test(a.text);
      if (!white || !pageTree.atEnd(a.parts[a.parts.length - 1])) return found;
      pageTree.deferred.push({ ...found, what: END_WHITE });
      continue;
    }
    const found = compareNodes(a, b, here, pageTree, outTree);
    if (found) return found;
  }
  return null;
}

function describe(node) {
  if (isText(node)) return node.value;
  if (isComment(node)) return `<!--${node.data}-->`;
  if (isElement(node)) return `<${label(node)}${node.attrs.map(a => ` ${a.name}="${a.value}"`).join("")}>`;
  if (node.nodeName === "#documentType") return `<!DOCTYPE ${node.name}>`;
  return node.nodeName;
}

function compareNodes(page, out, path, pageTree, outTree) {
  const a = page.node;
  if (a.nodeName !== out.nodeName || (isElement(a) && a.namespaceURI !== out.namespaceURI)) {
    return difference("node", path, a, out, describe(a), describe(out));
  }
  if (isText(a)) return compareText(page, out, path, pageTree, outTree);
  if (a.nodeName === "#documentType") {
    const fields = n => `${n.name} | ${n.publicId} | ${n.systemId}`;
    return fields(a) === fields(out) ? null : difference("doctype", path, a, out, fields(a), fields(out));
  }
  if (isComment(a)) return null;  // matched by keptChildren
  return compareAttributes(a, out, path) ?? compareChildren(a, out, path, pageTree, outTree);
}

export function compareTrees(pageTree, outTree) {
  if (pageTree.doc.mode !== outTree.doc.mode) {
    return difference("document mode", "/", null, null, pageTree.doc.mode, outTree.doc.mode);
  }
  pageTree.deferred = [];
  return compareChildren(pageTree.doc, outTree.doc, "", pageTree, outTree) ?? pageTree.deferred[0] ?? null;
}

// A page's bytes, with its trees by encoding kept for the next output.
export class Page {
  constructor(bytes) {
    this.bytes = bytes;
    this.trees = new Map();
  }

  tree(encoding) {
    if (!this.trees.has(encoding)) this.trees.set(encoding, new Tree(decode(this.bytes, encoding)));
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
