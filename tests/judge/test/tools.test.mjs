// What the judge's runs stand on: the repro line gives back the page's
// bytes, the grammar is the same for the same seed and holds every kind,
// and the reducer keeps a page failing while it shrinks it.
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { test } from "node:test";
import { judge } from "../lib/compare.mjs";
import { KINDS, constructs, generatePage, renderPage } from "../lib/grammar.mjs";
import { reduce } from "../lib/reduce.mjs";
import { SOURCE_DIR } from "../lib/modules.mjs";
import { printfArgument, repro } from "../lib/report.mjs";

test("the printf argument gives back every byte, in dash and in bash", () => {
  const all = Buffer.from([...Array(256).keys()]);
  // Every byte, then the ones an escape could take along: digits after an
  // octal escape, % and backslash runs.
  const page = Buffer.concat([all, Buffer.from("\x007\x1b$B%%d\\\\n\\0101'\"")]);
  for (const shell of ["/bin/sh", "/bin/bash"]) {
    const out = execFileSync(shell, ["-c", `printf ${printfArgument(page)}`]);
    assert.deepEqual(out, page, shell);
  }
});

test("pages are the same for the same seed and index, and differ otherwise", () => {
  const page = (seed, index) => renderPage(generatePage(seed, index));
  assert.deepEqual(page(7, 3), page(7, 3));
  assert.notDeepEqual(page(7, 3), page(7, 4));
  assert.notDeepEqual(page(7, 3), page(8, 3));
});

test("three hundred pages hold every kind, mutations, and every encoding", () => {
  const kinds = new Set();
  const mutations = new Set();
  const encodings = new Set();
  for (let index = 0; index < 300; ++index) {
    const layout = generatePage(1, index);
    encodings.add(layout.encoding);
    for (const construct of constructs(layout)) {
      kinds.add(construct.kind);
      if (construct.mutation) mutations.add(construct.mutation);
    }
    const bytes = renderPage(layout);
    if (layout.encoding.startsWith("utf-16")) {
      assert.ok(bytes[0] + bytes[1] === 0xff + 0xfe && bytes[0] !== bytes[1], "a byte order mark");
    }
    if (layout.encoding.startsWith("iso-2022-jp")) assert.ok(bytes.every(b => b < 0x80), "7-bit");
  }
  assert.deepEqual([...KINDS, "plain", "head"].filter(k => !kinds.has(k)), []);
  assert.deepEqual([...mutations].sort(), ["comments", "cut"]);
  assert.equal(encodings.size, 6);
});

test("one construct alone, and a mutated one without its mutation", () => {
  let layout;
  for (let index = 0; !layout; ++index) {
    const candidate = generatePage(2, index);
    if (candidate.encoding === "utf-8" && candidate.body.some(c => c.mutation)) layout = candidate;
  }
  const at = layout.head.length + layout.body.findIndex(c => c.mutation);
  const construct = constructs(layout)[at];
  const alone = renderPage(layout, { only: at }).toString();
  assert.ok(alone.includes(construct.text));
  assert.ok(!alone.includes(construct.base));
  for (const other of constructs(layout)) {
    if (other !== construct && !construct.text.includes(other.text)) assert.ok(!alone.includes(other.text));
  }
  assert.ok(renderPage(layout, { only: at, base: true }).toString().includes(construct.base));
});

test("the reducer shrinks a failing page and keeps it failing the same way", () => {
  withCollapsingCli(cli => {
    const page = Buffer.from(`<!DOCTYPE html>\n<title>t</title>\n<body>\n${"<p>filler text</p>\n".repeat(40)}` +
                             `<div><pre>a  b</pre></div>\n${"<p>more</p>\n".repeat(20)}`);
    const found = judge(page, execFileSync(cli, [], { input: page }));
    assert.equal(found.what, "text");
    const small = reduce(cli, page, [0, 4], found);
    assert.ok(small.length <= 12, `reduced to ${JSON.stringify(small.toString())}`);
    assert.equal(judge(small, execFileSync(cli, [], { input: small }))?.what, "text");
  });
});

// A stand-in for pagefilter-cli that collapses every space run, pre or not,
// for the reducer and the repro line, whatever the profile does today.
function withCollapsingCli(body) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "judge-cli-"));
  try {
    const cli = path.join(dir, "collapse");
    fs.writeFileSync(cli, "#!/bin/sh\nexec sed 's/  */ /g'\n", { mode: 0o755 });
    return body(cli);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

test("a repro line, run from the top of the source tree, shows the difference", () => {
  withCollapsingCli(cli => {
    const line = repro(Buffer.from("<p>x</p>\n<pre>'a  b'\t%d</pre>"), 0, 4);
    const result = spawnSync("/bin/sh", ["-c", line], {
      cwd: SOURCE_DIR, encoding: "utf8", env: { ...process.env, PAGEFILTER_CLI: cli },
    });
    assert.equal(result.status, 1, result.stderr);
    assert.match(result.stdout, /^modes 0\/4: text at \/html\[1\]\/body\[1\]\/pre\[1\]\/#text\[1\]/);
  });
});

// Each shell example of README.md, exactly as written, from the top of the
// source tree: it answers (0, or 1 for a difference), never with a usage
// error. `judge.sh test` is the test that runs this one.
const examples = fs.readFileSync(new URL("../README.md", import.meta.url), "utf8")
  .split(/^```sh\n/m).slice(1).flatMap(block => block.slice(0, block.indexOf("```")).split("\n"))
  .filter(line => line.trim());
test("README.md has examples", () => assert.ok(examples.length >= 3));
for (const example of examples) {
  test(`README example: ${example}`, () => {
    const result = spawnSync("/bin/bash", ["-c", `set -o pipefail; ${example}`], { cwd: SOURCE_DIR, encoding: "utf8" });
    assert.ok(result.status === 0 || result.status === 1, `${result.status}: ${result.stderr}`);
    assert.match(result.stdout, /^(modes \d\/\d: |\d+ generated pages|text at |the same|.* at \/)/);
  });
}
