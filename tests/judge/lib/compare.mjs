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
//     the text nodes that missing comments separated are compared joined.
//     Of the ways to pair the comments, one under which everything
//     compares alike, else the one with the fewest differences (alignGap);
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
  const gap = new Gap(pageNodes, outNodes, path, pageTree, outTree);
  // Where nothing differs, text compares alike only where the characters
  // that are not white space are the same, so an output comment can only
  // stand for a page comment after as many of them: few candidates.
  const byOffset = new Map();
  gap.pageOffsets.forEach((offset, b) => {
    if (!byOffset.has(offset)) byOffset.set(offset, []);
    byOffset.get(offset).push(b);
  });
  const candidates = (a, s) => (byOffset.get(gap.outOffsets[s]) ?? []).filter(b => b > a);
  const same = gap.findSame(candidates);
  if (same) return same;
  const alike = gap.search(candidates, true);
  if (alike?.steps) return alike.steps;
  const any = gap.search(function* (a) { for (let b = a + 1; b < gap.n; ++b) yield b; }, false);
  if (any) return any.steps ?? any;
  return gap.pairComments();
}

// How many nodes one search of a gap may compare; beyond, the comments are
// paired by their data alone. Only a gap of thousands of comments with the
// same data and nothing but white space between them, many of them removed
// and something else different, needs that.
const ALIGN_WORK = 1000000;

class Gap {
  constructor(pageNodes, outNodes, path, pageTree, outTree) {
    Object.assign(this, { pageNodes, path, pageTree, outTree });
    this.pageComments = [];
    pageNodes.forEach((node, i) => { if (isComment(node)) this.pageComments.push(i); });
    this.outComments = outNodes.filter(isComment);
    this.outTexts = [[]];
    for (const node of outNodes) {
      if (isComment(node)) this.outTexts.push([]);
      else this.outTexts[this.outTexts.length - 1].push(node);
    }
    this.n = this.pageComments.length;
    this.m = this.outComments.length;
    // How many characters that are not white space come before each comment.
    const offsets = nodes => {
      const found = [];
      let at = 0;
      for (const node of nodes) {
        if (isComment(node)) found.push(at);
        else at += withoutWhite(node.value).length;
      }
      return found;
    };
    this.pageOffsets = offsets(pageNodes);
    this.outOffsets = offsets(outNodes);
    this.costs = new Map();
  }

  // The page's nodes after its comment a (-1: from the start) and before
  // its comment b (n: to the end).
  stretch(a, b) {
    return this.pageNodes.slice(a < 0 ? 0 : this.pageComments[a] + 1, b < this.n ? this.pageComments[b] : undefined);
  }

  // [differences, deferred ones] of the page's stretch between its comments
  // a and b against the output's texts before its comment s; null once the
  // search has spent its ALIGN_WORK.
  stretchCost(a, b, s) {
    const key = `${a} ${b} ${s}`;
    if (!this.costs.has(key)) {
      this.work += 1 + (b < this.n ? this.pageComments[b] : this.pageNodes.length) -
                   (a < 0 ? 0 : this.pageComments[a]);
      if (this.work > ALIGN_WORK) return null;
      const found = stretchDifferences(this.stretch(a, b), this.outTexts[s], this.path, this.path, this.pageTree,
                                       this.outTree);
      const deferred = found.filter(d => d.deferred).length;
      this.costs.set(key, [found.length - deferred, deferred]);
    }
    return this.costs.get(key);
  }

  // The cheapest alignment whose s-th output comment stands for one of
  // candidates(a, s) (page comments after a, the one before, in order), or with
  // `alike`, the cheapest with no difference but deferred ones: {steps},
  // or {unmatched} when no page comment is left for an output comment, or
  // null when that is not known in ALIGN_WORK.
  search(candidates, alike) {
    const { n, m } = this;
    const better = (x, y) => !y || x[0] < y[0] || (x[0] === y[0] && x[1] < y[1]);
    // layers[s]: by the page comment that the s-th output comment stands
    // for (-1 before the first), the cheapest way there.
    const layers = [new Map([[-1, { cost: [0, 0] }]])];
    this.work = 0;
    for (let s = 0; s <= m && layers[s].size; ++s) {
      const next = new Map();
      layers.push(next);
      for (const a of [...layers[s].keys()].sort((x, y) => x - y)) {
        const here = layers[s].get(a);
        // Enough page comments must remain for the output comments after.
        for (const b of s === m ? [n] : candidates(a, s)) {
          if (b >= n - (m - s - 1) && s < m) break;
          if (++this.work > ALIGN_WORK) return null;
          const how = this.match(b, s);
          if (!how) continue;
          const cost = this.stretchCost(a, b, s);
          if (cost === null) return null;
          if (alike && cost[0]) continue;
          const total = [here.cost[0] + cost[0], here.cost[1] + cost[1] + (how === "changed" ? 1 : 0)];
          if (better(total, next.get(b)?.cost)) next.set(b, { cost: total, from: a, how });
        }
      }
    }
    if (layers.length < m + 2 || !layers[m + 1].size) {
      let reached = 0;
      while (layers[reached + 1]?.size) ++reached;
      return { unmatched: this.outComments[reached] };
    }
    const chosen = [];
    for (let [b, s] = [n, m + 1]; s > 0; --s) {
      chosen.push({ b, how: layers[s].get(b).how });
      b = layers[s].get(b).from;
    }
    return { steps: this.steps(chosen.reverse()) };
  }

  // An alignment under which everything compares alike, found depth first
  // (where there is one, the first way tried usually is), or null.
  findSame(candidates) {
    const { n, m } = this;
    this.work = 0;
    const dead = new Set();
    // Each frame: the page comment a that the s-th output comment's
    // predecessor stands for, and the ways on from it not yet tried.
    const stack = [{ a: -1, s: 0, ways: null }];
    while (stack.length) {
      const frame = stack[stack.length - 1];
      const { a, s } = frame;
      if (s === m) {
        const cost = this.stretchCost(a, n, m);
        if (cost === null) return null;
        if (!cost[0] && !cost[1]) {
          const chosen = stack.slice(1).map(f => ({ b: f.a, how: f.how }));
          return this.steps([...chosen, { b: n, how: "end" }]);
        }
        dead.add(`${a} ${s}`);
        stack.pop();
        continue;
      }
      frame.ways ??= candidates(a, s).filter(b => b < n - (m - s - 1))[Symbol.iterator]();
      let next = null;
      for (let step = frame.ways.next(); !step.done; step = frame.ways.next()) {
        const b = step.value;
        if (++this.work > ALIGN_WORK) return null;
        const how = this.match(b, s);
        if (!how || how === "changed" || dead.has(`${b} ${s + 1}`)) continue;
        const cost = this.stretchCost(a, b, s);
        if (cost === null) return null;
        if (cost[0] || cost[1]) continue;
        next = { a: b, s: s + 1, ways: null, how };
        break;
      }
      if (next) {
        stack.push(next);
      } else {
        dead.add(`${a} ${s}`);
        stack.pop();
      }
    }
    return null;
  }

  // How the s-th output comment stands for the page's comment b ("end"
  // past the last).
  match(b, s) {
    if (b === this.n) return "end";
    return commentMatch(this.pageNodes[this.pageComments[b]], this.outComments[s], this.pageTree);
  }

  // The steps of an alignment given, for each output comment and then the
  // end, the page comment b that it stands for and how.
  steps(chosen) {
    return chosen.map(({ b, how }, s) => ({
      stretch: this.stretch(s ? chosen[s - 1].b : -1, b),
      outTexts: this.outTexts[s],
      pair: b < this.n ? { page: this.pageNodes[this.pageComments[b]], out: this.outComments[s], how } : null,
    }));
  }

  // The output comments paired with the page's by their data alone: the
  // fewest changed; its stretches may differ where another pairing would
  // not. For gaps too large to search.
  pairComments() {
    const { n, m } = this;
    const page = this.pageComments.map(i => this.pageNodes[i]);
    // best[i][j]: the fewest changed pairs that pair the first j output
    // comments within the first i of the page.
    const best = Array.from({ length: n + 1 }, () => new Array(m + 1).fill(null));
    best[0][0] = { cost: 0 };
    // Of equal ones, the way that leaves the later page comments out, so
    // that each output comment stands for the first one it can.
    const offer = (i, j, cost, from, how) => {
      if (best[i][j] === null || cost < best[i][j].cost || (cost === best[i][j].cost && !how)) {
        best[i][j] = { cost, from, how };
      }
    };
    for (let i = 0; i < n; ++i) {
      for (let j = 0; j <= m; ++j) {
        const here = best[i][j];
        if (!here) continue;
        offer(i + 1, j, here.cost, [i, j], null);
        const how = j < m && commentMatch(page[i], this.outComments[j], this.pageTree);
        if (how) offer(i + 1, j + 1, here.cost + (how === "changed" ? 1 : 0), [i, j], how);
      }
    }
    if (!best[n][m]) {
      let reached = 0;
      for (const row of best) row.forEach((cell, j) => { if (cell) reached = Math.max(reached, j); });
      return { unmatched: this.outComments[reached] };
    }
    const chosen = [];
    for (let [i, j] = [n, m]; i > 0;) {
      const { from, how } = best[i][j];
      if (how) chosen.push({ b: from[0], how });
      [i, j] = from;
    }
    return this.steps([...chosen.reverse(), { b: n, how: "end" }]);
  }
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
