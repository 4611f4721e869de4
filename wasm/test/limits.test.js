// What happens at the end of the module's memory, and to filters that are
// never freed. Its own file: it leaves the module's memory at its maximum.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { test } from 'node:test';

import { filter, Filter, memorySize, PagefilterError } from 'pagefilter';

import { expected, random, randomPage } from './support.js';

const MiB = 1024 * 1024;
const PAGE = randomPage(random(11), 400000);

test('out of memory is a PagefilterError, and the module goes on once filters are freed', () => {
  const live = [];
  let failure = null;
  for (let index = 0; index < 2000 && failure === null; index += 1) {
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
  assert.match(failure.message, /out of memory/);
  assert.ok(live.length > 100, `only ${live.length} filters fitted`);
  assert.equal(memorySize(), 256 * MiB);
  for (const filterObject of live) filterObject.free();
  assert.deepEqual(Buffer.from(filter(PAGE)), expected(PAGE, { whitespace: 2, body: 6 }));
});

test('filters that are never freed are freed when they are collected', () => {
  // In a process of its own, with the collector at hand: 2000 filters of
  // some 400 KB each, dropped unfreed, would need far more than the
  // module's 256 MiB if nothing freed them.
  const script = `
    import { Filter, memorySize } from 'pagefilter';
    const chunk = new Uint8Array(200000).fill(0x61);
    for (let index = 0; index < 2000; index += 1) {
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
