// Hostile pages from a grammar, deterministic by (seed, index). A page is a
// skeleton (doctype, head, body tag, encoding) and constructs, each of one
// kind; the kinds are the ways a filter that reads markup less well than a
// browser changes what the page shows:
//   pre        markup inside pre and listing (comments, quoted values,
//              nested raw text, CDATA and plaintext holding the end tag)
//   raw        raw text and RCDATA elements with comments and end tag
//              lookalikes inside
//   foreign    svg and math: CDATA sections, style and script, xml:space,
//              foreignObject, tags that break out
//   attribute  attribute syntax the tokenizer takes its own way (="  a==",
//              backticks, quotes and < in names and unquoted values)
//   glue       comments whose removal would join their neighbours into a
//              tag, a comment or a character reference
//   break      line breaks beside U+200B and between wide characters
//   iso-2022-jp  two-byte runs of a stateful 7-bit encoding
//   plain      what the profile's rules already name (verbatim elements,
//              quoted values, conditional comments, declarations, words
//              split by breaks and tabs, long lines for the joiner)
//   head       the head, and regions open where the body starts
// Constructs may carry a mutation: comments put between random characters
// ("comments", a glue case) or a tag cut short ("cut", an attribute case);
// `base` is the construct before it. A few pages are UTF-16 with a byte
// order mark, which the profile must pass unchanged.

export const KINDS = ["pre", "raw", "foreign", "attribute", "glue", "break", "iso-2022-jp"];

// mulberry32: small, fast, and the same on every machine.
class Random {
  constructor(seed) {
    this.state = seed >>> 0;
  }
  next() {
    let t = (this.state = (this.state + 0x6d2b79f5) >>> 0);
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  }
  int(n) {
    return Math.floor(this.next() * n);
  }
  range(low, high) {
    return low + this.int(high - low + 1);
  }
  chance(p) {
    return this.next() < p;
  }
  pick(list) {
    return list[this.int(list.length)];
  }
  // Calls each of `makers` picked at random `count` times, joined by `sep`.
  some(count, makers, sep = () => "") {
    const parts = [];
    for (let i = 0; i < count; ++i) parts.push(this.pick(makers)());
    return parts.join(sep());
  }
  shuffle(list) {
    for (let i = list.length - 1; i > 0; --i) {
      const j = this.int(i + 1);
      [list[i], list[j]] = [list[j], list[i]];
    }
    return list;
  }
}

const ESC = "\x1b";
const WORDS = ["alpha", "beta", "gamma", "delta", "x", "if", "return", "value", "and", "the", "page", "fn()", "1"];
const WHITE = [" ", "  ", "   ", "\t", " \t", "\t\t", "\n", "\r\n", "\r", "\n\n", " \n", "\n  ", "\t\n\t",
               "  \r\n  ", "\r\r"];
const BREAKS = ["\n", "\r\n", "\r", "\n\n", " \n ", "\t\n", "\r\n\t", "\n\r"];

const white = r => r.pick(WHITE);
const word = r => r.pick(WORDS);
function words(r, count) {
  let text = word(r);
  for (let i = 1; i < count; ++i) text += white(r) + word(r);
  return text;
}
// A line of 280 to 330 bytes: the joiner keeps the first break after 300.
function longLine(r) {
  let text = word(r);
  const length = r.range(280, 330);
  while (text.length < length) text += " " + word(r);
  return text;
}
const upper = (r, name) => (r.chance(0.2) ? name.toUpperCase() : name);

function preConstruct(r) {
  if (r.chance(0.12)) {
    // The other way round: a raw text element ends inside what looks like
    // a quoted value, and the pre after it is real.
    return r.pick([`<noembed><b title="</noembed><pre>">  a    b\n  c</b></noembed>`,
                   `<noframes><i title="</noframes><listing>">x   y\n  z</i></noframes>`,
                   `<noscript><span title="</noscript><pre>">  p\tq\n   r</span></noscript>`,
                   `<iframe><b title="</iframe><pre>">  a    b</b></iframe>`]);
  }
  const name = r.chance(0.25) ? "listing" : "pre";
  const tag = upper(r, name);
  const open = r.pick([`<${tag}>`, `<${tag} class="code">`, `<${tag}\n>`, `<${tag} title="a  </${name}>  b">`,
                       `<${tag}>\n`, `<${tag} title='x\t</${name}>'>`, `<${tag}>\n\n`]);
  const code = () => r.pick([`  if (x)   y;\n\treturn  1;\n`, `def f():\n    return   1\n`, words(r, r.range(2, 6)),
                             `\ta\t\tb\n  c`, `x  =  1\r\n  y`, "\n    indented\n"]);
  const inner = [
    code,
    () => `<!-- </${name}> -->`,
    () => `<!--</${name}>-->`,
    () => `<!-- a\n   b </${name}>\n -->`,
    () => `<span title="ends with </${name}>">def</span>`,
    () => `<span title='</${name}>  x'>y  </span>`,
    () => `<b data-x=a</${name}>>  z</b>`,
    () => `<script>var s = "</${name}>";  x\n</script>`,
    () => `<xmp></${name}>  x\n y</xmp>`,
    () => `<![CDATA[ </${name}> ]]>`,
    () => `<b>bold  </b>`,
    () => `<${name}>nested\n  inner</${name}>`,
    () => `<textarea></${name}>  t</textarea>`,
    () => `<style>/* </${name}> */</style>`,
    () => `<title></${name}>  t</title>`,
    () => `<noscript></${name}>  n</noscript>`,
    () => `</${name}x>`,
    () => `<?x </${name}> ?>`,
  ];
  let text = open + r.some(r.range(1, 5), inner, () => r.pick(["", "\n", "  ", "\t"]));
  if (r.chance(0.05)) return text + `<plaintext></${name}>  rest\n  of the page`;  // never ends
  text += r.pick([`</${tag}>`, `</${tag}>`, `</${name}>`, `</${name} >`, `</${name}\n>`, `</${name} x="y">`, ""]);
  return text;
}

const RAW = ["script", "style", "xmp", "iframe", "noembed", "noframes", "noscript", "textarea", "title", "plaintext"];

function rawConstruct(r) {
  const name = r.pick(RAW);
  const tag = upper(r, name);
  const inner = [
    () => `<!-- fallback </${name}>\n<p>shown</p>\n<!-- end -->`,
    () => `a  b\t\tc\n  d`,
    () => `</${name}x>`,
    () => `</${name}-`,
    () => "<!--",
    () => "-->",
    () => `<p>shown   p</p>`,
    () => `&lt;  &amp;`,
    () => `<${name}>`,
    () => `<!-- </${name} -->`,
    () => `<b title="</${name}>">  q</b>`,
    () => `</${name.slice(0, -1)}>`,
    () => "\n  " + words(r, 3) + "\n",
  ];
  if (name === "script") {
    inner.push(() => `<!--<script>x</script>  y-->`, () => `var a = "<!--";  var b = 1;`,
               () => `<!--\n  document.title  = "a";\n//-->`);
  }
  let text = `<${tag}${r.pick(["", ` class="a  b"`, "\n"])}>` + r.some(r.range(1, 4), inner, () => white(r));
  if (name !== "plaintext") {
    text += r.pick([`</${tag}>`, `</${name}>`, `</${name} >`, `</${name}\t>`, `</${name}/>`, ""]);
  }
  return text;
}

function foreignConstruct(r) {
  if (r.chance(0.3)) {
    const math = [
      () => `<mi>x</mi>`,
      () => `<mtext>a  b\n  c</mtext>`,
      () => `<annotation-xml encoding="text/html"><pre>a  b</pre><p>q   r</p></annotation-xml>`,
      () => `<ms>x\n\ny</ms>`,
      () => `<![CDATA[ m  <!-- n --> ]]>`,
      () => `<mo>+</mo>\n  `,
      () => `<b>break  out</b>`,
      () => `<mglyph/>`,
      () => `<mtext><b>a  b</b>\t<mglyph/></mtext>`,
    ];
    return `<math${r.pick(["", ` display="block"`])}>` + r.some(r.range(1, 4), math, () => white(r)) +
           r.pick(["</math>", "</math>", ""]);
  }
  const svg = [
    () => `<![CDATA[ a  <!-- b -->  c ]]>`,
    () => `<style><![CDATA[ text {  fill: red } ]]> <!-- c -->  </style>`,
    () => `<style>text{fill:blue}  /* </style> */</style>`,
    () => `<script><![CDATA[ var a  = "</script>"; ]]></script>`,
    () => `<text xml:space="preserve">a   b\n  c</text>`,
    () => `<text>a   b\t c</text>`,
    () => `<text><tspan>x  </tspan>  y</text>`,
    () => `<foreignObject><p>a   b</p><pre>x  y</pre></foreignObject>`,
    () => `<title>a   b</title>`,
    () => `<desc><!-- c --> d  e</desc>`,
    () => `<p>break  out</p>`,
    () => `<font color="red">  f  g</font>`,
    () => `<font>not  out</font>`,
    () => `<g\n  id="g1"   class="a  b"/>`,
    () => `<textarea>not raw  <!-- x --></textarea>`,
  ];
  const open = r.pick([`<svg>`, `<svg width="200" height="40">`, `<SVG viewBox="0 0 10 10">`,
                       `<svg xml:space="preserve">`]);
  return open + r.some(r.range(1, 4), svg, () => white(r)) + r.pick(["</svg>", "</svg>", "</SVG >", ""]);
}

const ODD_TAGS = [
  `<input ="  value="a   b" id="i1">`, `<input a=="  value="d    e">`, `<div a==" title="\t">x</div>`,
  "<a b=`x  y` c=\"d  e\">t</a>", `<a b<c="d  e">t</a>`, `<a 'x="  y">t</a>`, `<a "x='  y'>t</a>`,
  `<a b=c'd  e="f  g">t</a>`, `<a b=c"d e='  f'>t</a>`, `<a b="x"c="y  z">t</a>`, `<a/b="c  d">t</a>`,
  `<a / b = "c  d" >t</a>`, `<a b = 'c  d'>t</a>`, `<p  class = "a   b"  >t</p>`, `<br/ title="a  b">`,
  `</p title="a  b">`, `</b title="x  </pre>">`, `<a b=c<d e="f  g">t</a>`, `<a b==c  d="e  f">t</a>`,
  `<a =b  c="d  e">t</a>`, `<a b='c"  d'>t</a>`, `<a b="c'  d">t</a>`, `<a b=c\td="e  f">t</a>`,
  `<div title=a"b  c="d  e">t</div>`, `<a b=<c  d="e  f">t</a>`, `<a b=>c  d="e  f">t</a>`, `<a\tb="c\t\td">t</a>`,
  `<a b\n=\n"c  d">t</a>`, `<a b= c  d="e  f">t</a>`, `<a "="  b="c  d">t</a>`, `<a b=' c'd="  e">t</a>`,
];
const PLAIN_VALUES = [`<img alt="a  42">`, `<span title="p  q">r  s</span>`, `<input value="v\t w">`,
                      `<p class='x  y'>z</p>`];

function attributeConstruct(r) {
  return r.some(r.range(1, 3), ODD_TAGS.map(t => () => t), () => white(r)) + white(r) +
         r.some(r.range(1, 2), PLAIN_VALUES.map(t => () => t), () => white(r));
}

const GLUE = [
  `Write <<!-- -->b>bold<<!-- -->/b>`, `&<!-- -->lt;`, `&am<!-- -->p;x`, `&#<!-- -->8203;`, `&#x<!-- -->200B;`,
  `<<!---->script>var a  = 1;<<!---->/script>`, `<!<!-- -->-- x  y -->`, `<!-<!-- -->- y  z -->`,
  `<<!-- -->!-- z  z -->`, `<p>a<<!-- -->/p>b`, `<<!-- -->pre>a  b\n c<<!-- -->/pre>`, `<<!-- -->!DOCTYPE html>`,
  `<p<!-- --> class="a  b">x</p>`, `a<!-- --><!-- -->b`, `<!-- a --!>b  c -->`, `<<!-- -->?x  y?>`,
  `&ZeroWidth<!-- -->Space;\nword`, `<!-- -->-->`, `<!--<!-- -->-->`, `<<!-- -->textarea>a  b<<!-- -->/textarea>`,
  `&nbsp<!-- -->;`, `<b<!-- -->>x</b>`, `<</!-- -->b>`, `<!--x--><!--\n-->y`, `<!-- a -- b -->c`,
];

function glueConstruct(r) {
  return r.some(r.range(1, 3), GLUE.map(t => () => t), () => r.pick(["", " ", "\n"]));
}

const ZW = ["\u200b", "&#8203;", "&#x200B;", "&#x200b;", "&ZeroWidthSpace;", "&#08203;"];
const WIDE = ["里", "继", "日本", "語", "中文", "ア", "。", "ｱ", "Ａ", "\u3000", "&#x7EE7;", "&#37324;"];
const NOT_WIDE = ["long", "word", "한", "국", "a", "é", "1"];
const WIDE_ASCII = ["&#x91CC;", "&#x7EE7;", "&#x3002;", "&#xFF71;"];

function breakConstruct(r, ascii) {
  const zw = () => r.pick(ascii ? ZW.slice(1) : ZW);
  const wide = () => r.pick(ascii ? WIDE_ASCII : WIDE);
  const other = () => (ascii ? r.pick(["long", "word", "&#xD55C;", "a"]) : r.pick(NOT_WIDE));
  const brk = () => r.pick(BREAKS);
  const pieces = [
    () => `${other()}${zw()}${brk()}${other()}`,
    () => `${other()}${brk()}${zw()}${other()}`,
    () => `${wide()}${brk()}${wide()}`,
    () => `${wide()} ${brk()} ${wide()}`,
    () => `${wide()}<b>${brk()}${wide()}</b>`,
    () => `${wide()}${brk()}${other()}`,
    () => `${other()}${brk()}${wide()}`,
    () => `${wide()}\t${wide()}`,
    () => `${wide()}<!-- c -->${brk()}${wide()}`,
    () => `${other()}${zw()}<!-- c -->${brk()}${other()}`,
    () => `${wide()}${brk()}<span>${wide()}</span>`,
    () => longLine(r) + wide() + brk() + wide(),
  ];
  return `<p>` + r.some(r.range(1, 4), pieces, () => r.pick([" ", "\n", "", "\r\n"])) + r.pick(["</p>", ""]);
}

// Two-byte runs of ISO-2022-JP: ESC $ B (or ESC $ @) switches to JIS X 0208,
// whose bytes are 0x21 to 0x7E in pairs, so comment-like bytes are
// characters there; ESC ( B goes back to ASCII.
function jisRun(r) {
  const pairs = ["<!--0!0\"0-->", "0!0\"", "<b>", "-->", "<!", "--", "0#", "F|K\\", "  ", "\t", "\n", "<p", "\"'",
                 "=\"", "</", "pre>"];
  let run = ESC + r.pick(["$B", "$B", "$@"]);
  for (let i = r.range(1, 4); i > 0; --i) run += r.pick(pairs);
  return run + r.pick([`${ESC}(B`, `${ESC}(B`, `${ESC}(J`, ""]);
}

function jisConstruct(r) {
  const run = () => jisRun(r);
  return r.pick([
    () => `<p>a${run()}b</p>`,
    () => `<p>x ${run()}  y\n z</p>`,
    () => `<p title="${run()}">x</p>`,
    () => `<!-- ${run()} -->`,
    () => `${run()}\n${run()}`,
    () => `<pre>${run()}  </pre>`,
    () => `<p>${ESC}(I12  3${ESC}(B</p>`,
    () => `<p>${ESC}(J~\\  a${ESC}(B</p>`,
    () => `<p>${run()}<!-- c -->${run()}</p>`,
  ])();
}

function plainConstruct(r, ascii) {
  return r.pick([
    () => `<p>${words(r, r.range(2, 8))}</p>`,
    () => `<ul>\n  <li>${words(r, 2)}</li>\n\t<li>${word(r)}</li>\n</ul>`,
    () => `<table>\n <tr>\t<td>${word(r)}</td>  <td>${words(r, 2)}</td></tr>\n</table>`,
    () => `<p>${longLine(r)}\n${longLine(r)}</p>`,
    () => `${word(r)}<br>\n${word(r)}`,
    () => `<p>&nbsp; &amp;  ${word(r)}</p>`,
    () => `<pre>\n  if (x)   y;\n\treturn  1;\n</pre>`,
    () => `<textarea>\n  a  b\n\tc</textarea>`,
    () => `<script>\n  var a  =  1;\n\tif (a)  { a++; }\n</script>`,
    () => `<style>\n  p  { color:  red }\n</style>`,
    () => `<!--[if IE]> <p>x  y</p> <![endif]-->`,
    () => `<!--[if !mso]><!-->\n<p>x</p>\n<!--<![endif]-->`,
    () => `<!--! licence  text -->`,
    () => `<!DOCTYPE html>`,
    () => `<?xml version="1.0"?>`,
    () => `</3 x  y>`,
    () => `<!-- ordinary  comment\n  more -->`,
    () => r.pick([`<!---->`, `<!-->`, `<!--->`]),
    () => `<div class="a  b"\n   id='c  d'>${words(r, 2)}</div>`,
    () => `<input value="a  b">`,
    () => `<select>\n<option>a  b</option>\n</select>`,
    () => `<button>a\tb</button>`,
    () => `<b>${word(r)}</b>${white(r)}<i>${word(r)}</i>`,
    () => `x --> y`,
    () => `<p>${word(r)}\n${word(r)}\t${word(r)}</p>`,
    () => (ascii ? `<p>caf&eacute;  x</p>` : `<p>café\n  naïve</p>`),
    () => `<template><p>a  b</p>\n<pre>c  d</pre></template>`,
  ])();
}

const HEAD = [
  `<style>\n  p {  margin:  0 }\n</style>`, `<script>var a  =  "<!--";</script>`, `<!-- head  comment -->`,
  `<!--[if lt IE 9]><script src="x.js"></script><![endif]-->`, `<meta name="x" content="a  b">`,
  `<link rel="stylesheet"  href="a.css">`, `<script>\n\tvar  t = 1;\n</script>`, `<base\thref="/">`,
];
// Regions open on the body tag's line: they continue into the body.
const OPEN_AT_BODY = [
  body => `<!-- open\n${body}\n  still  a comment -->`,
  body => `<script>\nvar s = "\n${body}\n";  var  t;\n</script>`,
  body => `<style>\n/* ${body} */\n  p  { }\n</style>`,
];

function mutate(r, construct) {
  const chars = Array.from(construct.text);
  if (r.chance(0.6)) {
    // Comments between characters.
    for (let i = r.range(1, 3); i > 0; --i) {
      const at = r.int(chars.length + 1);
      chars.splice(at, 0, r.pick(["<!-- -->", "<!---->", "<!-- x -->", "<!--\n-->", "<!-- a  b -->"]));
    }
    return { ...construct, text: chars.join(""), base: construct.text, mutation: "comments" };
  }
  // A tag cut: its tail up to its > taken out, or the construct ends there.
  const text = construct.text;
  const starts = [...text.matchAll(/<[^<>]*>/g)];
  if (!starts.length) return construct;
  const tag = r.pick(starts);
  const cut = tag.index + 1 + r.int(tag[0].length - 1);
  const cutText = r.chance(0.5) ? text.slice(0, cut) + text.slice(tag.index + tag[0].length) : text.slice(0, cut);
  return { ...construct, text: cutText, base: text, mutation: "cut" };
}

const ENCODINGS = [["utf-8", 70], ["undeclared", 8], ["iso-2022-jp", 12], ["iso-2022-jp-undeclared", 4],
                   ["utf-16le", 3], ["utf-16be", 3]];

function pickWeighted(r, table) {
  let n = r.int(table.reduce((sum, [, w]) => sum + w, 0));
  for (const [value, weight] of table) {
    if ((n -= weight) < 0) return value;
  }
  return table[0][0];
}

const MAKERS = {
  pre: preConstruct, raw: rawConstruct, foreign: foreignConstruct, attribute: attributeConstruct,
  glue: glueConstruct, break: breakConstruct, "iso-2022-jp": jisConstruct, plain: plainConstruct,
};

export function generatePage(seed, index) {
  const r = new Random((Math.imul(seed, 0x9e3779b1) ^ Math.imul(index + 1, 0x85ebca6b)) >>> 0);
  const encoding = pickWeighted(r, ENCODINGS);
  const jis = encoding.startsWith("iso-2022-jp");
  const ascii = jis;  // an ISO-2022-JP page holds ASCII and its own runs only
  const kinds = r.shuffle(KINDS.filter(k => k !== "iso-2022-jp")).slice(0, r.range(1, 3));
  if (jis) kinds.push("iso-2022-jp");
  const make = kind => ({ kind, text: MAKERS[kind](r, ascii) });
  const body = [];
  for (const kind of kinds) for (let i = r.range(1, 3); i > 0; --i) body.push(make(kind));
  for (let i = r.range(0, 3); i > 0; --i) body.push(make("plain"));
  r.shuffle(body);
  for (let i = 0; i < body.length; ++i) if (r.chance(0.22)) body[i] = mutate(r, body[i]);
  const head = [];
  for (let i = r.range(0, 2); i > 0; --i) head.push({ kind: "head", text: r.pick(HEAD) });
  const bodyTag = r.pick(["<body>", "<body>", "<body>", `<BODY class="page">`, "<body><p>on  the\tbody line</p>",
                          null]);
  if (bodyTag !== null && r.chance(0.08)) {
    const open = r.int(OPEN_AT_BODY.length);
    head.push({ kind: "head", open, text: OPEN_AT_BODY[open](bodyTag) });
  }
  return {
    seed, index, encoding,
    doctype: r.chance(0.85),
    meta: {
      "utf-8": r.pick([`<meta charset="utf-8">`,
                       `<meta http-equiv="Content-Type" content="text/html; charset=utf-8">`]),
      "iso-2022-jp": `<meta charset="iso-2022-jp">`,
      "utf-16le": r.pick(["", `<meta charset="utf-16">`]),
      "utf-16be": "",
    }[encoding] ?? "",
    head,
    bodyTag,
    body,
    separators: body.map(() => r.pick(["\n", "\n", "\r\n", " ", "", "\n\n", "\t", "\n  ", "\r", " \n\t"])),
  };
}

// The page's bytes; `only` keeps one construct (the index into head, then
// body) and drops the rest, `base` takes that construct unmutated.
export function renderPage(layout, { only = null, base = false } = {}) {
  const keep = (list, offset) => list.map((c, i) => {
    if (only !== null && only !== offset + i) return null;
    return base && c.base !== undefined ? c.base : c.text;
  });
  const head = keep(layout.head, 0);
  const body = keep(layout.body, layout.head.length);
  let text = layout.doctype ? "<!DOCTYPE html>\n" : "";
  text += `<html>\n<head>\n${layout.meta ? layout.meta + "\n" : ""}<title>page ${layout.seed}-${layout.index}</title>\n`;
  // A region open on the body tag's line stands in for the body tag.
  let open = null;
  head.forEach((h, i) => {
    if (h === null) return;
    if (layout.head[i].open !== undefined) open = h;
    else text += h + "\n";
  });
  if (layout.bodyTag === null) text += "</head>\n";
  else if (open !== null) text += open + "\n";
  else text += `</head>\n${layout.bodyTag}\n`;
  body.forEach((b, i) => {
    if (b !== null) text += b + layout.separators[i];
  });
  text += "\n</body>\n</html>\n";
  switch (layout.encoding) {
    case "utf-16le":
      return Buffer.from("\ufeff" + text, "utf16le");
    case "utf-16be":
      return Buffer.from("\ufeff" + text, "utf16le").swap16();
    default:
      return Buffer.from(text, "utf8");
  }
}

// Every construct of the page with its kind, head first: what `only` counts.
export function constructs(layout) {
  return [...layout.head, ...layout.body];
}
