// Running pagefilter-cli with the rendering-safe profile: one page through
// standard input, or a folder of pages in one walk (-r -o), which is many
// times quicker than a process per page.
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { SOURCE_DIR } from "./modules.mjs";

export const MODE_PAIRS = [];
for (const whitespace of [0, 1, 2]) for (const body of [4, 5, 6]) MODE_PAIRS.push([whitespace, body]);

export function findCli(given) {
  const cli = given || process.env.PAGEFILTER_CLI || path.join(SOURCE_DIR, "build", "dev", "bin", "pagefilter-cli");
  if (!fs.existsSync(cli)) {
    throw new Error(`${cli} does not exist: build it (cmake --build --preset dev) or name it with --cli`);
  }
  return cli;
}

function check(result, what) {
  if (result.error) throw result.error;
  if (result.status !== 0) {
    throw new Error(`pagefilter-cli ${what} exited with ${result.status ?? result.signal}: ${result.stderr}`);
  }
}

export function filterPage(cli, bytes, [whitespace, body]) {
  const args = ["--safe", "-w", String(whitespace), "-b", String(body)];
  const result = spawnSync(cli, args, { input: bytes, maxBuffer: 1 << 30 });
  check(result, args.join(" "));
  return result.stdout;
}

// Every page in `from` (a folder of *.html files) filtered into `to`.
export function filterFolder(cli, from, to, [whitespace, body]) {
  const args = ["--safe", "-q", "-w", String(whitespace), "-b", String(body), "-r", "-o", to + "/", from];
  const result = spawnSync(cli, args, { encoding: "utf8" });
  check(result, args.join(" "));
}
