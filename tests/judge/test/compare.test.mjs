// The judge itself: pairs of pages that render alike pass, and each kind of
// difference is caught and named.
import assert from "node:assert/strict";
import { test } from "node:test";
import { judge } from "../lib/compare.mjs";

const utf8 = text => Buffer.from(text, "utf8");
const declared = text => utf8(`<meta charset="utf-8"><body>\n${text}`);

// Pairs that a reader cannot tell apart.
const EQUIVALENT = [
  ["space run in a paragraph", "<p>one   two</p>", "<p>one two</p>"],
  ["line break between words", "<p>one\ntwo</p>", "<p>one two</p>"],
  ["tab between words", "<p>one\ttwo</p>", "<p>one two</p>"],
  ["CR LF for LF", "<p>one\r\ntwo</p>\r\n", "<p>one\ntwo</p>\n"],
  ["indentation between blocks", "<ul>\n  <li>a</li>\n\t<li>b</li>\n</ul>", "<ul> <li>a</li> <li>b</li> </ul>"],
  ["comment removed between blocks", "<p>a</p><!-- x -->\n<p>b</p>", "<p>a</p>\n<p>b</p>"],
  ["comment removed inside a word", "a<!-- x -->b", "ab"],
  ["comment removed between spaces", "a <!-- x\n --> b", "a b"],
  ["break beside U+200B dropped", "long\u200b\nword", "long\u200bword"],
  ["break before U+200B dropped", "long\n\u200bword", "long\u200bword"],
  ["break beside &#8203; dropped", "long&#8203;\nword", "long&#8203;word"],
  ["break beside U+200B across an inline element", "<b>long\u200b</b>\nword", "<b>long\u200b</b>word"],
  ["break between wide characters kept", "里\n继", "里\r\n继"],
  ["spaces around a break between wide characters", "里 \n 继", "里\n继"],
  ["break between Hangul is a space", "한\n국", "한 국"],
  ["break between a wide character and a letter", "里\nword", "里 word"],
  ["break after a block between wide characters", "里<div>x</div>\n继", "里<div>x</div> 继"],
  ["quoting of a value", "<p class=a>x</p>", "<p class=\"a\">x</p>"],
  ["white space inside a tag", "<p\n  class=\"a\"\t>x</p >", "<p class=\"a\">x</p>"],
  ["HTML inside foreignObject collapses", "<svg><foreignObject><p>a  b</p></foreignObject></svg>",
   "<svg><foreignObject><p>a b</p></foreignObject></svg>"],
  ["ordinary comment in the head removed", "<!-- c -->x", "x"],
  ["a comment removed before one like it", "<!-- a b --><!--ab-->x", "<!--ab-->x"],
  ["a comment removed after one like it", "<!--ab--><!-- a b -->x", "<!--ab-->x"],
];

// Pairs that differ, and what the judge must call the first difference.
const DETECTED = [
  ["pre flattened", "<pre>a  b\n c</pre>", "<pre>a b c</pre>", "text"],
  ["text under an element in pre", "<pre><b>a  b</b></pre>", "<pre><b>a b</b></pre>", "text"],
  ["textarea", "<textarea>a\tb</textarea>", "<textarea>a b</textarea>", "text"],
  ["title", "<title>a  b</title>", "<title>a b</title>", "text"],
  ["noscript is raw text", "<noscript><p>a  b</p></noscript>", "<noscript><p>a b</p></noscript>", "text"],
  ["svg text", "<svg><text>a  b</text></svg>", "<svg><text>a b</text></svg>", "text"],
  ["math text", "<math><mtext>a\nb</mtext></math>", "<math><mtext>a b</mtext></math>", "text"],
  ["template contents", "<template><pre>a  b</pre></template>", "<template><pre>a b</pre></template>", "text"],
  ["attribute value", "<input value=\"a  b\">", "<input value=\"a b\">", "attribute"],
  ["attribute gone", "<p id=a class=b>x</p>", "<p id=a>x</p>", "attribute"],
  ["glued words", "<p>one\ntwo</p>", "<p>onetwo</p>", "rendered text"],
  ["break beside U+200B made a space", "long\u200b\nword", "long\u200b word", "rendered text"],
  ["break beside &ZeroWidthSpace; made a space", "long&ZeroWidthSpace;\nword", "long&ZeroWidthSpace; word",
   "rendered text"],
  ["break between wide characters made a space", "里\n继", "里 继", "rendered text"],
  ["break between wide characters dropped", "里\n继", "里继", "rendered text"],
  ["white space between inline elements dropped", "<b>a</b> <i>b</i>", "<b>a</b><i>b</i>",
   "node missing from the output"],
  ["white space node at the end dropped", "<p>a</p><b>\n", "<p>a</p><b>", "white space at the end of the page"],
  ["line break at the end dropped", "x\n", "x", "white space at the end of the page"],
  ["line break before a comment that never closes dropped", "<b>\n<!-- x", "<b>",
   "white space at the end of the page"],
  ["ideographic space at the end is no white space", "x\u3000", "x", "rendered text"],
  ["comment glued into a tag", "Write <<!-- -->b>bold", "Write <b>bold", "rendered text"],
  ["element moved", "<p>a</p><i>b</i>", "<p>a<i>b</i></p>", "node only in the output"],
  ["comment added", "a", "a<!-- x -->", "comment not in the page"],
  ["conditional comment removed", "<!--[if IE]><p>x</p><![endif]-->a", "a", "conditional comment removed"],
  ["kept comment removed", "<!--! licence -->a", "a", "conditional comment removed"],
  ["end of a conditional comment removed", "<!--<![endif]-->a", "a", "conditional comment removed"],
  ["comment's white space", "<!-- a  b -->x", "<!-- a b -->x", "comment's white space changed"],
  ["comment's white space before one like it", "<!--\n--><!-- ", "<!-- --><!-- ", "comment's white space changed"],
  ["comments swapped", "<!--a--><!--b-->x", "<!--b--><!--a-->x", "comment not in the page"],
];

// Pages and outputs as they stand (no declaration: windows-1252, and
// ISO-2022-JP where an escape of it shows), where of two comments with the
// same data one must stay: the judge must pair the output's comment with the
// one that stayed, and see the other one's removal join the texts around it.
const latin1 = text => Buffer.from(text, "latin1");
const SAME_DATA = [
  ["the first stays after a < that is text", "<body>\n<<!-- -->?<!-- ", "<body>\n<<!-- -->?"],
  ["the first stays after a &", "<body>&<!--\n-->a<!--\n", "<body>&<!--\n-->a"],
  ["the first stays after a >", "<body>><!-- -->\n<!-- ", "<body>><!-- -->\n"],
  ["the first stays in the head", "<body><!-- a\n   b </pre>\n -->\t<!-- a\n   b </pre>\n ",
   "<body><!-- a\n   b </pre>\n -->\t"],
  ["the second stays", "x<!-- a --><<!-- a -->b", "x<<!-- a -->b"],
  ["both stay", "x<!-- a --><<!-- a -->b", "x<!-- a --><<!-- a -->b"],
];
for (const [name, page, output] of SAME_DATA) {
  test(`alike: ${name}`, () => {
    assert.equal(judge(latin1(page), latin1(output)), null);
  });
}

test("of two comments with the same data, removing the one that glues markup is caught", () => {
  // "<b" becomes a tag, which the end of the page drops.
  assert.equal(judge(latin1("x<!-- a --><<!-- a -->b"), latin1("x<!-- a --><b"))?.what,
               "node missing from the output");
  // "&lt;" becomes a character reference.
  assert.equal(judge(latin1("<body>&<!-- -->lt;<!-- -->"), latin1("<body>&lt;<!-- -->"))?.what, "rendered text");
});

test("a long run of comments with the same data and white space between, half of them removed", () => {
  const page = text => latin1(`<body>${"<!-- a -->\n".repeat(3000)}${text}`);
  const output = text => latin1(`<body>${"<!-- a -->\n".repeat(1500)}${text}`);
  assert.equal(judge(page("x"), output("x")), null);
  assert.equal(judge(page("x"), output("y"))?.what, "rendered text");
});

for (const [name, page, output] of EQUIVALENT) {
  test(`alike: ${name}`, () => {
    assert.equal(judge(declared(page), declared(output)), null);
  });
}

for (const [name, page, output, what] of DETECTED) {
  test(`caught: ${name}`, () => {
    const found = judge(declared(page), declared(output));
    assert.ok(found, "no difference found");
    assert.equal(found.what, what, JSON.stringify(found));
  });
}

test("a comment's white space and white space at the end are reported only when nothing else differs", () => {
  const found = judge(declared("<!-- a  b --><pre>x  y</pre>\n"), declared("<!-- a b --><pre>x y</pre>"));
  assert.equal(found.what, "text");
  assert.equal(judge(declared("<!-- a  b -->x\n"), declared("<!-- a b -->x")).what, "comment's white space changed");
});

test("the difference says where it is", () => {
  const found = judge(declared("<div><p>a</p><pre>a  b</pre></div>"), declared("<div><p>a</p><pre>a b</pre></div>"));
  assert.equal(found.path, "/html[1]/body[1]/div[1]/pre[1]/#text[1]");
  assert.equal(found.pageAt, "2:19");
  assert.equal(found.encoding, "UTF-8");
});

test("the document mode follows the doctype", () => {
  const found = judge(utf8("<!DOCTYPE html><p>x"), utf8("<!DOCTYPE htm><p>x"));
  assert.equal(found.what, "document mode");
});

test("a lost encoding declaration", () => {
  const found = judge(utf8("<meta charset=\"utf-8\"><p>é"), utf8("<meta chrset=\"utf-8\"><p>é"));
  assert.equal(found.what, "encoding");
});

test("declarations the prescan reads, and ones it passes over", () => {
  const page = head => utf8(`${head}<p>caf\u00e9`);
  const encodingOf = head => judge(page(head), utf8(`${head}<p>cafe`))?.encoding;
  assert.equal(encodingOf(`<?xml version="1.0" encoding="utf-8"?>`), "UTF-8");
  assert.equal(encodingOf(`<meta http-equiv="Content-Type" content="text/html; charset=utf-8">`), "UTF-8");
  // A content attribute that ends in "charset" declares nothing.
  assert.equal(encodingOf(`<meta http-equiv="Content-Type" content="charset">`), "windows-1252");
  assert.equal(encodingOf(`<!-- <meta charset="utf-8"> -->`), "windows-1252");
  assert.equal(encodingOf(`${" ".repeat(1024)}<meta charset="utf-8">`), "windows-1252");
});

test("a page without a declaration is judged as UTF-8 too", () => {
  // Read as windows-1252, the UTF-8 bytes of U+200B are three letters, and
  // a space for the break is no difference; a browser that guesses UTF-8
  // shows one.
  const found = judge(utf8("<body>\nlong\u200b\nword"), utf8("<body>\nlong\u200b word"));
  assert.equal(found?.encoding, "UTF-8");
});

const ESC = "\x1b";
test("ISO-2022-JP: comment-like bytes in a two-byte run are characters", () => {
  const page = utf8(`<meta charset="iso-2022-jp"><p>a${ESC}$B<!--0!0"0-->${ESC}(Bb</p>`);
  const stripped = utf8(`<meta charset="iso-2022-jp"><p>a${ESC}$B${ESC}(Bb</p>`);
  const found = judge(page, stripped);
  assert.equal(found?.encoding, "iso-2022-jp");
  assert.equal(found.what, "rendered text");
});

test("ISO-2022-JP: a line break inside a two-byte run is a bad byte, not a break", () => {
  // As the Encoding Standard and Chromium decode it; the system's ICU
  // would end the run at the break and read the next bytes as ASCII.
  const page = utf8(`<meta charset="iso-2022-jp"><p>${ESC}$B0!\n0"${ESC}(Bx</p>`);
  const joined = utf8(`<meta charset="iso-2022-jp"><p>${ESC}$B0! 0"${ESC}(Bx</p>`);
  assert.equal(judge(page, page), null);
  assert.equal(judge(page, joined), null, "a bad byte for a bad byte");
  const dropped = utf8(`<meta charset="iso-2022-jp"><p>${ESC}$B0!0"${ESC}(Bx</p>`);
  assert.equal(judge(page, dropped)?.what, "rendered text");
});

// From the page's first ESC on, the profile passes every byte; a comment it
// was removing is opened again there, and keeps the page comment's data from
// the ESC on. The decoder shows the ESC as U+FFFD (an escape it does not
// know, or one at the end), as U+001B (windows-1252), or as nothing (an
// escape that switches character sets).
test("ISO-2022-JP: a comment opened again at the first ESC", () => {
  const iso = text => latin1(`<meta charset="iso-2022-jp"><body>${text}`);
  const alike = [
    [iso(`\n<!-- ${ESC}`), iso(`\n<!--${ESC}`)],
    [latin1(`<body>\n<!--p${ESC}`), latin1(`<body>\n<!--${ESC}`)],
    [iso(`<!-- a\r\n${ESC}$B0!${ESC}(B -->x`), iso(`<!--${ESC}$B0!${ESC}(B -->x`)],
    [latin1(`<!-- a ${ESC}$B0!${ESC}(B -->x`), latin1(`<!--${ESC}$B0!${ESC}(B -->x`)],
    // Read as ISO-2022-JP the ESC comes inside the page's "-->".
    [iso(`<!-- a -${ESC}(B->x`), iso(`<!--${ESC}(B->x`)],
  ];
  for (const [page, output] of alike) assert.equal(judge(page, output), null, page.toString("latin1"));
  const caught = [
    // Cut after the ESC, or before it.
    [iso(`<!-- a ${ESC}$B0!${ESC}(B -->x`), iso(`<!--$B0!${ESC}(B -->x`)],
    [iso(`<!-- a ${ESC}$B0!${ESC}(B -->x`), iso(`<!-- ${ESC}$B0!${ESC}(B -->x`)],
    // From a later ESC than the first.
    [iso(`<!-- a ${ESC}(B b ${ESC}(B c -->x`), iso(`<!--${ESC}(B c -->x`)],
    // A conditional comment stays whole.
    [iso(`<!--[if IE]> ${ESC}(B <![endif]-->x`), iso(`<!--${ESC}(B <![endif]-->x`)],
  ];
  for (const [page, output] of caught) {
    assert.equal(judge(page, output)?.what, "comment not in the page", page.toString("latin1"));
  }
});

test("UTF-16 with a byte order mark", () => {
  const encode = text => Buffer.concat([Buffer.from([0xff, 0xfe]), Buffer.from(text, "utf16le")]);
  assert.equal(judge(encode("<pre>a  b</pre>"), encode("<pre>a  b</pre>")), null);
  assert.equal(judge(encode("<pre>a  b</pre>"), encode("<pre>a b</pre>"))?.encoding, "UTF-16LE");
  // The same bytes taken one at a time, as a filter that ignores the mark
  // would, are another page.
  assert.equal(judge(encode("<p>x</p>"), Buffer.from("<p>x</p>"))?.what, "encoding");
});
