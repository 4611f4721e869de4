// Shared by the tests: the reference (pagefilter-cli), the pages and the
// ways of cutting them. The tests import the package by its name, so they
// run against the package installed in the project around them (see run.sh).
import { spawnSync } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';

export const cli = process.env.PAGEFILTER_CLI;
export const sourceRoot = process.env.PAGEFILTER_SOURCE;
if (!cli || !sourceRoot) {
  throw new Error('set PAGEFILTER_CLI (the native pagefilter-cli) and PAGEFILTER_SOURCE (the source tree): see scripts/wasm_check.sh');
}

export const WHITESPACE = [0, 1, 2, 3];
export const BODY = [4, 5, 6, 7];
export const MODE_PAIRS = WHITESPACE.flatMap((whitespace) => BODY.map((body) => [whitespace, body]));

// The native program's arguments for these options: -w and -b as given
// (numbers or names, which it reads by its own table), and --safe.
export function cliArguments({ whitespace, body, safe }) {
  return ['-w', String(whitespace), '-b', String(body), ...(safe ? ['--safe'] : [])];
}

// The native program's output for `page` with these options.
export function expected(page, options) {
  const args = cliArguments(options);
  const run = spawnSync(cli, args, { input: page, maxBuffer: 1 << 30 });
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

// The pieces that the filters' rules turn on: comment openers and closers,
// whole and split, body tags in both cases, runs of spaces and tabs, every
// kind of line break, and plain text and bytes around them; and for the
// rendering-safe profile, what it keeps: verbatim elements, quoted values,
// conditional comments and declarations.
const TOKENS = [
  '<!--', '-->', '<!-', '--', '-', '!', '<', '>', '<!---->', '<!-- note -->', '<!--\n-->',
  '<body>', '<BODY>', '<body class="x">', '<Body\n>', '<bo', 'dy>', '</body>', '<head>', '<p>', '</p>',
  '<pre>', '</pre>', '<PRE class="c">', '<script>', '</script>', '<textarea>', '</textarea>', '<style>', '</style>',
  '<a title="', '"', "'", '=', '<!--[if IE]>', '<![endif]-->', '<!--<![endif]-->', '<!DOCTYPE html>', '</',
  ' ', '  ', '    ', '\t', '\t\t', ' \t ', '\n', '\r\n', '\r', '\n\n', '\r\r\n',
  'harbour', 'ferry', 'a', 'é', '日本', '&amp;', '0',
];

export function randomPage(next, size) {
  const parts = [];
  let length = 0;
  while (length < size) {
    let piece;
    const kind = next();
    if (kind < 0.03) piece = Buffer.from([next.int(0, 255)]);
    else if (kind < 0.08) piece = Buffer.from(' '.repeat(next.int(1, 300)));
    else piece = Buffer.from(next.pick(TOKENS));
    parts.push(piece);
    length += piece.length;
  }
  return Buffer.concat(parts).subarray(0, size);
}

// A page as pages mostly are: lines of words and tags, indented, with a
// comment now and then; most of its bytes stay.
const WORDS = ['harbour', 'ferry', 'pier', 'timetable', 'the', 'a', 'of', 'and', 'island', 'ticket',
  '<b>note</b>', '<a href="x.html">link</a>', '&amp;', 'é', '日本'];

export function textPage(next, size) {
  const lines = [];
  let length = 0;
  while (length < size) {
    const words = Array.from({ length: next.int(3, 18) }, () => next.pick(WORDS)).join(' ');
    const kind = next();
    let line;
    if (kind < 0.05) line = `<!-- ${words} -->`;
    else if (kind < 0.4) line = `${'  '.repeat(next.int(0, 3))}<p>${words}</p>`;
    else if (kind < 0.5) line = `\t\t${words}`;
    else line = `    ${words}`;
    line += next() < 0.2 ? '\r\n' : '\n';
    lines.push(line);
    length += Buffer.byteLength(line);
  }
  return Buffer.from(lines.join('')).subarray(0, size);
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

// The example page, the fuzz corpus, small random pages and two large ones
// (several blocks and several input areas).
export function pages() {
  const list = [{ name: 'examples/basic/abcx0_', bytes: readFileSync(path.join(sourceRoot, 'examples/basic/abcx0_')) }];
  const corpus = path.join(sourceRoot, 'fuzz/corpus');
  for (const directory of readdirSync(corpus).sort()) {
    for (const file of readdirSync(path.join(corpus, directory)).sort()) {
      list.push({ name: `fuzz/corpus/${directory}/${file}`, bytes: readFileSync(path.join(corpus, directory, file)) });
    }
  }
  const next = random(20240611);
  list.push({ name: 'empty page', bytes: Buffer.alloc(0) });
  for (let index = 0; index < 16; index += 1) {
    list.push({ name: `random page ${index}`, bytes: randomPage(next, next.int(1, 6000)) });
  }
  // Past one input area of the module (800000 bytes), and past two.
  list.push({ name: 'large random page 0', bytes: randomPage(next, next.int(800001, 1000000)) });
  list.push({ name: 'large random page 1', bytes: randomPage(next, next.int(1600001, 1800000)) });
  return list;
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
