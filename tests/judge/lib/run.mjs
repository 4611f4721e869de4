// A run of the judge: generated pages and the checked-in ones (the fuzz
// corpus, the browser test's pages) through pagefilter-cli --safe, each mode
// pair in one walk of a scratch folder, every output judged against its page.
import crypto from "node:crypto";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { Page, judge } from "./compare.mjs";
import { MODE_PAIRS, filterFolder, filterPage } from "./cli.mjs";
import { constructs, generatePage, renderPage } from "./grammar.mjs";
import { SOURCE_DIR } from "./modules.mjs";
import { reduce } from "./reduce.mjs";
import { formatDifference, repro } from "./report.mjs";

// How the fuzz targets' inputs begin, before the page: the mode byte, a
// count byte, two bytes per block cut (fuzz/fuzz_input.h), or for the
// library's target two per chunk and two for a buffer size.
const FUZZ_HEADERS = {
  whitespace: cutsHeader, body: cutsHeader, fused: cutsHeader, safe: cutsHeader,
  library: data => 2 + 2 * (1 + (data[1] & 0x0f)) + 2,
};
function cutsHeader(data) {
  const counts = data[1] ?? 0;
  return 2 + 2 * ((counts & 0x0f) + (counts >> 4));
}

function checkedInPages() {
  const pages = [];
  const fuzz = path.join(SOURCE_DIR, "fuzz", "corpus");
  for (const [target, header] of Object.entries(FUZZ_HEADERS)) {
    const folder = path.join(fuzz, target);
    for (const name of fs.readdirSync(folder).sort()) {
      const data = fs.readFileSync(path.join(folder, name));
      pages.push({ name: `fuzz-${target}-${name}`, bytes: data.subarray(Math.min(data.length, header(data))) });
    }
  }
  const browser = path.join(SOURCE_DIR, "tests", "browser", "pages");
  for (const folder of [browser, path.join(browser, "gaps")]) {
    for (const name of fs.readdirSync(folder).sort()) {
      if (!name.endsWith(".html")) continue;
      pages.push({ name: `browser-${name}`, bytes: fs.readFileSync(path.join(folder, name)) });
    }
  }
  return pages;
}

// The mode pairs a generated page runs in: all nine ("all"), the ones
// listed ("2/6,0/5"), or `count` of them chosen by the page's seed and index.
function pairsFor(layout, count) {
  if (count === "all") return MODE_PAIRS;
  if (count.includes("/")) {
    return count.split(",").map(pair => {
      const found = MODE_PAIRS.find(p => p.join("/") === pair.trim());
      if (!found) throw new Error(`--pairs ${count}: ${pair} is not a pair of modes 0-2 and 4-6`);
      return found;
    });
  }
  const chosen = [...MODE_PAIRS];
  let state = (layout.seed * 7919 + layout.index * 104729) >>> 0;
  for (let i = chosen.length - 1; i > 0; --i) {
    state = (Math.imul(state, 1103515245) + 12345) >>> 0;
    const j = state % (i + 1);
    [chosen[i], chosen[j]] = [chosen[j], chosen[i]];
  }
  return chosen.slice(0, Number(count));
}

const pairName = ([w, b]) => `${w}-${b}`;

// Filters every item {name, bytes} in its pairs; calls back with each item,
// pair and output. One folder per pair, one walk of pagefilter-cli each.
function filterAll(cli, scratch, items, visit) {
  for (const pair of MODE_PAIRS) {
    const mine = items.filter(item => item.pairs.some(p => pairName(p) === pairName(pair)));
    if (!mine.length) continue;
    const from = path.join(scratch, `in-${pairName(pair)}`);
    const to = path.join(scratch, `out-${pairName(pair)}`);
    fs.mkdirSync(from);
    mine.forEach((item, i) => fs.writeFileSync(path.join(from, `${i}.html`), item.bytes));
    filterFolder(cli, from, to, pair);
    mine.forEach((item, i) => visit(item, pair, fs.readFileSync(path.join(to, `${i}.html`))));
    fs.rmSync(from, { recursive: true });
    fs.rmSync(to, { recursive: true });
  }
}

// Differences that the judge reports only where nothing else differs, each
// a kind of its own whatever the page holds.
const DEFERRED_KINDS = {
  "comment's white space changed": "comment white space",
  "white space at the end of the page": "white space at the end",
};

// Why each failing generated page fails: the kind of the first of its
// constructs that fails on its own with the same kind of difference (where
// a mutated one passes without its mutation, the mutation's kind: comments
// are glue, a cut tag is an attribute case); on a UTF-16 page, the
// encoding; "combination" where no construct fails so alone.
function attribute(cli, scratch, failures) {
  const probes = [];
  for (const failure of failures) {
    if (!failure.layout || DEFERRED_KINDS[failure.difference.what]) continue;
    failure.probes = constructs(failure.layout).map((construct, only) => {
      const probe = { bytes: renderPage(failure.layout, { only }), pairs: [failure.pair], construct };
      probes.push(probe);
      if (construct.base !== undefined) {
        probe.unmutated = { bytes: renderPage(failure.layout, { only, base: true }), pairs: [failure.pair] };
        probes.push(probe.unmutated);
      }
      return probe;
    });
  }
  filterAll(cli, scratch, probes, (probe, pair, output) => {
    probe.difference = judge(probe.bytes, output);
  });
  for (const failure of failures) {
    if (DEFERRED_KINDS[failure.difference.what]) {
      failure.kind = DEFERRED_KINDS[failure.difference.what];
      continue;
    }
    if (!failure.layout) continue;
    const alone = failure.probes.find(p => p.difference?.what === failure.difference.what);
    if (failure.layout.encoding.startsWith("utf-16")) failure.kind = "utf-16";
    else if (!alone) failure.kind = "combination";
    else if (alone.unmutated && alone.unmutated.difference?.what !== failure.difference.what) {
      failure.kind = alone.construct.mutation === "comments" ? "glue" : "attribute";
    } else failure.kind = alone.construct.kind;
    failure.smallest = alone ?? null;
  }
}

function showFailure(cli, failure, reduceIt) {
  let bytes = failure.bytes;
  let found = failure.difference;
  if (reduceIt) {
    bytes = reduce(cli, bytes, failure.pair, found, { budget: 1500 });
    found = judge(bytes, filterPage(cli, bytes, failure.pair));
  }
  return `${failure.name}, modes ${failure.pair.join("/")}${failure.kind ? ` [${failure.kind}]` : ""}: ` +
         `${formatDifference(found)}\n  repro: ${repro(bytes, ...failure.pair)}`;
}

// Pages are generated, filtered and judged this many at a time, so that
// the trees of a large run are not all held at once.
const BATCH = 1000;

export function runAll({ cli, pages, seed, pairs, corpus, show, attribute: attributeKinds, examples = 1 }) {
  const started = Date.now();
  // Checked-in pages run in every pair, or in the pairs listed.
  const listed = pairs.includes("/") ? pairsFor(null, pairs) : MODE_PAIRS;
  const checkedIn = corpus ? checkedInPages().map(page => ({ ...page, pairs: listed })) : [];
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "pagefilter-judge-"));
  const failures = [];
  let comparisons = 0;
  try {
    for (let start = 0; start < pages + checkedIn.length; start += BATCH) {
      const batch = [];
      for (let index = start; index < Math.min(pages, start + BATCH); ++index) {
        const layout = generatePage(seed, index);
        batch.push({ name: `page ${seed}:${index}`, layout, bytes: renderPage(layout), pairs: pairsFor(layout, pairs) });
      }
      batch.push(...checkedIn.slice(Math.max(0, start - pages), Math.max(0, start + BATCH - pages)));
      const judged = new Map(batch.map(item => [item, { page: new Page(item.bytes), seen: new Map() }]));
      filterAll(cli, scratch, batch, (item, pair, output) => {
        ++comparisons;
        // Many pairs give the same output.
        const { page, seen } = judged.get(item);
        const key = crypto.createHash("sha1").update(output).digest("hex");
        if (!seen.has(key)) seen.set(key, judge(page, output));
        const difference = seen.get(key);
        if (difference) failures.push({ name: item.name, layout: item.layout, bytes: item.bytes, pair, difference });
      });
    }
    if (attributeKinds) attribute(cli, scratch, failures);

    const failingPages = new Set(failures.map(f => f.name));
    const seconds = ((Date.now() - started) / 1000).toFixed(1);
    console.log(`${pages} generated pages (seed ${seed}, pairs: ${pairs}) and ${checkedIn.length} checked-in ` +
                `pages: ${comparisons} outputs judged in ${seconds} s; ${failures.length} differ, ` +
                `from ${failingPages.size} pages`);
    if (attributeKinds) printKinds(cli, failures, examples);
    failures.slice(0, show).forEach((failure, i) => {
      console.log(`\n[${i + 1}] ${showFailure(cli, failure, true)}`);
    });
    if (failures.length > show) console.log(`\n… and ${failures.length - show} more`);
  } finally {
    fs.rmSync(scratch, { recursive: true, force: true });
  }
  return failures.length ? 1 : 0;
}

// Failures by kind: how many outputs and pages, and repros of the smallest
// single-construct pages of each kind (`examples` of them, from different
// pages), reduced.
function printKinds(cli, failures, examples) {
  const byKind = new Map();
  for (const failure of failures) {
    const kind = failure.kind ?? "checked-in";
    if (!byKind.has(kind)) byKind.set(kind, []);
    byKind.get(kind).push(failure);
  }
  console.log("\nby kind:");
  for (const [kind, list] of [...byKind].sort((a, b) => b[1].length - a[1].length)) {
    const pagesOf = new Set(list.map(f => f.name)).size;
    console.log(`  ${kind}: ${list.length} outputs, ${pagesOf} pages`);
  }
  for (const [kind, list] of byKind) {
    const size = f => (f.smallest ? f.smallest.bytes.length : f.bytes.length);
    const chosen = new Map();
    for (const f of [...list].sort((a, b) => size(a) - size(b))) {
      if (!chosen.has(f.name)) chosen.set(f.name, f);
    }
    [...chosen.values()].slice(0, examples).forEach((f, i) => {
      const example = f.smallest ? { ...f, bytes: f.smallest.bytes, difference: f.smallest.difference } : f;
      console.log(`\n${kind} (${i + 1}): ${showFailure(cli, example, true)}`);
    });
  }
}
