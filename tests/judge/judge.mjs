// The DOM judge of the rendering-safe profile. Run it through judge.sh,
// which installs its npm packages first.
//
//   judge.sh check [-w W -b B] [FILE]   one page (standard input without
//       FILE) in one mode pair, or in the nine of modes 0-2 and 4-6: the
//       first difference
//   judge.sh run [--pages N] [--seed S] [--pairs all|K|W/B,...] [--no-corpus]
//       [--show N] [--attribute [--examples N]]
//       generated pages (N: $PAGEFILTER_JUDGE_PAGES, else 300) and the
//       checked-in ones in every mode pair (or K pairs per generated page,
//       chosen by the seed, or the pairs listed): a summary and the first
//       N failures (5), each reduced, with a one-line repro; --attribute
//       counts the failures by the kind of construct that fails alone
//   judge.sh reduce -w W -b B [FILE]   the smallest page that fails alike
//   judge.sh page --seed S [--index I]   print one generated page
//
// Common options: --cli PATH (default $PAGEFILTER_CLI, else the dev build's).
import fs from "node:fs";
import { parseArgs } from "node:util";
import { judge } from "./lib/compare.mjs";
import { MODE_PAIRS, filterPage, findCli } from "./lib/cli.mjs";
import { formatDifference, repro } from "./lib/report.mjs";
import { reduce } from "./lib/reduce.mjs";
import { generatePage, renderPage } from "./lib/grammar.mjs";
import { runAll } from "./lib/run.mjs";

const OPTIONS = {
  cli: { type: "string" },
  whitespace: { type: "string", short: "w" },
  body: { type: "string", short: "b" },
  pages: { type: "string" },
  seed: { type: "string" },
  index: { type: "string" },
  pairs: { type: "string" },
  show: { type: "string" },
  "no-corpus": { type: "boolean" },
  attribute: { type: "boolean" },
  examples: { type: "string" },
  help: { type: "boolean", short: "h" },
};

function usage() {
  const text = fs.readFileSync(new URL(import.meta.url), "utf8");
  const head = text.split("\n");
  return head.slice(3, head.findIndex(l => !l.startsWith("//"))).map(l => l.slice(3)).join("\n");
}

function readInput(files) {
  return files.length && files[0] !== "-" ? fs.readFileSync(files[0]) : fs.readFileSync(0);
}

function pairsOf(values) {
  if (values.whitespace === undefined && values.body === undefined) return MODE_PAIRS;
  const pair = [Number(values.whitespace ?? 2), Number(values.body ?? 6)];
  // Modes 3 and 7 (a stage left out) too: the profile holds in every pair.
  if (!(pair[0] >= 0 && pair[0] <= 3 && pair[1] >= 4 && pair[1] <= 7)) {
    throw new Error(`-w ${pair[0]} -b ${pair[1]}: the judge takes whitespace modes 0 to 3 and body modes 4 to 7`);
  }
  return [pair];
}

function check(values, files) {
  const cli = findCli(values.cli);
  const page = readInput(files);
  let failed = 0;
  for (const pair of pairsOf(values)) {
    const found = judge(page, filterPage(cli, page, pair));
    if (!found) {
      console.log(`modes ${pair.join("/")}: the same`);
      continue;
    }
    ++failed;
    console.log(`modes ${pair.join("/")}: ${formatDifference(found)}`);
  }
  return failed ? 1 : 0;
}

function reduceCommand(values, files) {
  const cli = findCli(values.cli);
  const [pair] = pairsOf({ whitespace: values.whitespace ?? "2", body: values.body ?? "6" });
  const page = readInput(files);
  const found = judge(page, filterPage(cli, page, pair));
  if (!found) {
    console.log(`modes ${pair.join("/")}: the same; nothing to reduce`);
    return 0;
  }
  const small = reduce(cli, page, pair, found);
  console.log(formatDifference(judge(small, filterPage(cli, small, pair))));
  console.log(`repro (${small.length} bytes): ${repro(small, ...pair)}`);
  return 1;
}

function main() {
  const { values, positionals } = parseArgs({ options: OPTIONS, allowPositionals: true });
  const [command, ...files] = positionals;
  if (values.help || !command) {
    console.log(usage());
    return command || values.help ? 0 : 2;
  }
  switch (command) {
    case "check":
      return check(values, files);
    case "reduce":
      return reduceCommand(values, files);
    case "run":
      return runAll({
        cli: findCli(values.cli),
        pages: Number(values.pages ?? process.env.PAGEFILTER_JUDGE_PAGES ?? 300),
        seed: Number(values.seed ?? 1),
        pairs: values.pairs ?? "all",
        corpus: !values["no-corpus"],
        show: Number(values.show ?? 5),
        attribute: Boolean(values.attribute),
        examples: Number(values.examples ?? 1),
      });
    case "page":
      process.stdout.write(renderPage(generatePage(Number(values.seed ?? 1), Number(values.index ?? 0))));
      return 0;
    default:
      console.error(`unknown command ${command}\n${usage()}`);
      return 2;
  }
}

try {
  process.exitCode = await main();
} catch (error) {
  console.error(`judge: ${error.message}`);
  process.exitCode = 2;
}
