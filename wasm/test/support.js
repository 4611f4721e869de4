// Shared by the tests: the pages that every form's tests share and the
// native program's outputs for them, the reference (pagefilter-cli) for the
// rest, and the ways of cutting pages. The tests import the package by its
// name, so they run against the package installed in the project around them
// (see scripts/wasm_check.sh).
import { spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import path from 'node:path';

export const cli = process.env.PAGEFILTER_CLI;
const testPages = process.env.PAGEFILTER_TEST_PAGES;
if (!cli || !testPages) {
  throw new Error('set PAGEFILTER_CLI (the native pagefilter-cli) and PAGEFILTER_TEST_PAGES (the set of test pages): see scripts/wasm_check.sh');
}

export const WHITESPACE = [0, 1, 2, 3];
export const BODY = [4, 5, 6, 7];
export const MODE_PAIRS = WHITESPACE.flatMap((whitespace) => BODY.map((body) => [whitespace, body]));

// The set of test pages (tests/support/reference.py describes it): each
// page's name, kind and size, in order.
const MANIFEST = JSON.parse(readFileSync(path.join(testPages, 'manifest.json'), 'utf8'));

// The page of the set with this name.
const read = new Map();
export function page(name) {
  if (!read.has(name)) read.set(name, readFileSync(path.join(testPages, 'pages', name)));
  return read.get(name);
}

// The pages of these kinds (example, corpus, random, small, utf8) and the
// pages named, as { name, bytes }, in the set's order.
export function pages(kinds, ...names) {
  return [...MANIFEST.filter((entry) => kinds.includes(entry.kind)).map((entry) => entry.name), ...names]
    .map((name) => ({ name, bytes: page(name) }));
}

// The set's page with these bytes, if there is one.
function nameOf(bytes) {
  const found = MANIFEST.find((entry) => entry.size === bytes.length && page(entry.name).equals(bytes));
  return found?.name;
}

// The native program's arguments for these options: -w and -b as given
// (numbers or names, which it reads by its own table), and --safe.
export function cliArguments({ whitespace, body, safe }) {
  return ['-w', String(whitespace), '-b', String(body), ...(safe ? ['--safe'] : [])];
}

// The native program's output for `bytes` with these options: for a page of
// the set in modes given by number, the file program's output stored beside
// it; else (names, which the program must read by its own table, the safe
// profile, or a page a test wrote out) from a run of pagefilter-cli.
export function expected(bytes, options) {
  const { whitespace, body, safe } = options;
  const name = !safe && Number.isInteger(whitespace) && Number.isInteger(body) ? nameOf(Buffer.from(bytes)) : undefined;
  if (name !== undefined) return readFileSync(path.join(testPages, 'outputs', `${name}.${whitespace}${body}`));
  const args = cliArguments(options);
  const run = spawnSync(cli, args, { input: bytes, maxBuffer: 1 << 30 });
  if (run.status !== 0) {
    throw new Error(`${cli} ${args.join(' ')} exited ${run.status}: ${run.stderr}`);
  }
  return run.stdout;
}

// Deterministic pseudo-random numbers (mulberry32).
export function random(seed) {
  let state = seed >>> 0;
  const next = () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  next.int = (low, high) => low + Math.floor(next() * (high - low + 1)); // low..high
  next.pick = (items) => items[Math.floor(next() * items.length)];
  return next;
}

// Chunk sizes that reach every path: empty chunks, chunks that the library
// gathers (under 16 KB), whole blocks (200000 bytes) and chunks larger than
// the module's input area (800000 bytes), which the package cuts.
export function randomCuts(next, page) {
  const cuts = [];
  let at = 0;
  while (at < page.length) {
    const kind = next();
    let size;
    if (kind < 0.05) size = 0;
    else if (kind < 0.4) size = next.int(1, 64);
    else if (kind < 0.7) size = next.int(65, 16383);
    else if (kind < 0.9) size = next.int(16384, 250000);
    else size = next.int(250001, 2500000);
    cuts.push(page.subarray(at, at + size));
    at += size;
  }
  if (next() < 0.5) cuts.push(page.subarray(page.length)); // an empty chunk at the end
  return cuts;
}

// Where two outputs first differ, for a message that helps.
export function firstDifference(actual, wanted) {
  const limit = Math.min(actual.length, wanted.length);
  for (let index = 0; index < limit; index += 1) {
    if (actual[index] !== wanted[index]) return index;
  }
  return limit;
}

export function assertSameBytes(assert, actual, wanted, what) {
  const got = Buffer.from(actual.buffer, actual.byteOffset, actual.byteLength);
  if (got.equals(wanted)) return;
  const at = firstDifference(got, wanted);
  assert.fail(
    `${what}: ${got.length} bytes, the native program ${wanted.length}; first difference at byte ${at}: ` +
      `${JSON.stringify(got.subarray(at, at + 24).toString('latin1'))} vs ${JSON.stringify(wanted.subarray(at, at + 24).toString('latin1'))}`,
  );
}
