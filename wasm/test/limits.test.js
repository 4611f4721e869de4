// What happens at the end of the module's memory, and to filters that are
// never freed. Its own file: it leaves the module's memory at its maximum.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { test } from 'node:test';

import { filter, Filter, memorySize, PagefilterError } from 'pagefilter';

import { expected, page } from './support.js';

const MiB = 1024 * 1024;
const PAGE = page('random-400000');

test('finished filters give their memory back: a loop that never frees them runs on, in memory that does not grow', () => {
  const run = () => {
    const filterObject = new Filter();
    filterObject.write('<body>\n  a small  page\t<!-- x -->');
    return filterObject.finish();
  };
  const wanted = Buffer.from(run());
  const before = memorySize();
  // Each holds the 64 KB area where small chunks are gathered until it is
  // finished: 20000 of them held at once would need 1.3 GB.
  for (let index = 0; index < 20000; index += 1) assert.deepEqual(Buffer.from(run()), wanted);
  assert.equal(memorySize(), before);
});

test('out of memory is a PagefilterError that says what to do, after the module has grown as far as it may', () => {
  const live = [];
  let failure = null;
  for (let index = 0; index < 20000 && failure === null; index += 1) {
    try {
      const filterObject = new Filter();
      live.push(filterObject);
      filterObject.write(PAGE.subarray(0, 200000));
    } catch (error) {
      failure = error;
    }
  }
  assert.ok(failure instanceof PagefilterError, `no failure with ${live.length} filters`);
  assert.equal(failure.code, 'PAGEFILTER_ERROR_MEMORY');
  assert.match(failure.message, /out of memory: the module has 2048 MiB \(it may grow to 2048 MiB\), and \d+ filters hold some of it; free\(\) each Filter once done with it/);
  assert.ok(live.length > 1000, `only ${live.length} filters fitted`);
  assert.equal(memorySize(), 2048 * MiB);
  for (const filterObject of live) filterObject.free();
  assert.deepEqual(Buffer.from(filter(PAGE)), expected(PAGE, { whitespace: 2, body: 6 }));
});

test('filters that are never freed are freed when they are collected', () => {
  // In a process of its own, with the collector at hand: 8000 filters that
  // each hold some 200 KB, dropped unfinished and unfreed, would hold over
  // 1.5 GB if nothing freed them.
  const script = `
    import { Filter, memorySize } from 'pagefilter';
    const chunk = new Uint8Array(200000).fill(0x61);
    for (let index = 0; index < 8000; index += 1) {
      new Filter().write(chunk);
      if (index % 100 === 99) {
        globalThis.gc();
        await new Promise((resolve) => setTimeout(resolve, 10));
      }
    }
    console.log(memorySize());
  `;
  const run = spawnSync(process.execPath, ['--expose-gc', '--input-type=module', '-e', script], { encoding: 'utf8' });
  assert.equal(run.status, 0, run.stderr);
  assert.ok(Number(run.stdout) < 256 * MiB, `memory ${run.stdout}`);
});
