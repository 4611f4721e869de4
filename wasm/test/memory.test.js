// A 300 MB page streamed: the same bytes as the native program, with memory
// that does not grow.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import { Readable, Writable } from 'node:stream';
import { pipeline } from 'node:stream/promises';
import { test } from 'node:test';

import { memorySize } from 'pagefilter';
import { FilterStream } from 'pagefilter/stream';

import { cli, page, random } from './support.js';

const SIZE = 300 * 1000 * 1000;
const MiB = 1024 * 1024;

// The page, made as it is read: a head, then slices of the largest shared
// random pages (17 MB in all), in chunks of random sizes; the same bytes on
// every call.
const POOL = ['random-12000000', 'random-3145733', 'random-1700000'].map(page);

function* bigPage() {
  const next = random(301);
  yield Buffer.from('<html>\n<head>\n<!-- head -->\n</head>\n<body class="big">\n');
  let sent = 0;
  while (sent < SIZE) {
    const source = next.pick(POOL);
    const size = Math.min(next.int(1, 1 << 20), SIZE - sent);
    const at = next.int(0, source.length - size);
    yield source.subarray(at, at + size);
    sent += size;
  }
}

function hashing() {
  const hash = createHash('sha256');
  let size = 0;
  const sink = new Writable({
    write(chunk, encoding, callback) {
      hash.update(chunk);
      size += chunk.length;
      callback();
    },
  });
  return { sink, result: () => ({ size, sha256: hash.digest('hex') }) };
}

async function nativeOutput() {
  const child = spawn(cli, ['-w', '2', '-b', '6'], { stdio: ['pipe', 'pipe', 'inherit'] });
  const output = hashing();
  const exited = new Promise((resolve) => child.on('close', resolve));
  await Promise.all([pipeline(Readable.from(bigPage()), child.stdin), pipeline(child.stdout, output.sink)]);
  assert.equal(await exited, 0);
  return output.result();
}

test('a 300 MB page streams through with constant memory', async (t) => {
  const wanted = await nativeOutput();

  // One small page first, so that what is made once (the module's filter
  // areas, the stream machinery, the compiled code) is there before.
  await pipeline(Readable.from([Buffer.alloc(300000, 0x20)]), new FilterStream(), hashing().sink);
  const wasmBefore = memorySize();
  const rssBefore = process.memoryUsage().rss;
  // The resident size goes up and down with the collector: its peak over
  // the first third of the page, and over the rest.
  const rssPeaks = [rssBefore, rssBefore];
  let wasmPeak = wasmBefore;
  let read = 0;

  const output = hashing();
  const watched = new FilterStream().on('data', (piece) => {
    read += piece.length;
    const third = read < wanted.size / 3 ? 0 : 1;
    rssPeaks[third] = Math.max(rssPeaks[third], process.memoryUsage().rss);
    wasmPeak = Math.max(wasmPeak, memorySize());
  });
  await pipeline(Readable.from(bigPage()), watched, output.sink);

  assert.deepEqual(output.result(), wanted);
  assert.equal(wasmPeak, wasmBefore, 'the WebAssembly memory grew');
  assert.equal(memorySize(), wasmBefore, 'the WebAssembly memory grew');
  const [early, late] = rssPeaks.map((peak) => (peak - rssBefore) / MiB);
  t.diagnostic(`WebAssembly memory ${wasmBefore / MiB} MiB throughout; resident ${(rssBefore / MiB).toFixed(0)} MiB ` +
    `before, peaks ${early.toFixed(0)} MiB above it in the first third of the page, ${late.toFixed(0)} MiB in the rest`);
  // Keeping a share of the page (286 MiB, most of which stays) would make
  // the later peak the higher.
  assert.ok(late - early < 32, `resident memory went on growing: ${early.toFixed(1)} then ${late.toFixed(1)} MiB above the start`);
  assert.ok(late < 160, `resident memory grew by ${late.toFixed(1)} MiB`);
});
