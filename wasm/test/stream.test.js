// The Transform stream: what it takes, errors, chaining, and that it frees
// its filter.
import assert from 'node:assert/strict';
import { Readable, Writable } from 'node:stream';
import { pipeline } from 'node:stream/promises';
import { describe, test } from 'node:test';

import { filter, memorySize } from 'pagefilter';
import { FilterStream } from 'pagefilter/stream';

import { expected, page } from './support.js';

const PAGE = page('random-700000');

async function collect(stream) {
  const pieces = [];
  for await (const piece of stream) pieces.push(piece);
  return Buffer.concat(pieces);
}

describe('FilterStream', () => {
  test('string chunks are read in their encoding', async () => {
    const text = '<body>\n  <p>日本  é</p>\t<!-- x -->\n';
    const cases = [
      ['utf8', {}],
      ['latin1', { decodeStrings: false }],
      ['utf16le', { decodeStrings: true }],
    ];
    for (const [encoding, streamOptions] of cases) {
      const stream = new FilterStream({}, streamOptions);
      const done = collect(stream);
      stream.end(text, encoding);
      assert.deepEqual(await done, expected(Buffer.from(text, encoding), { whitespace: 2, body: 6 }), encoding);
    }
  });

  test('two streams chained give what two filters in turn give', async () => {
    // Each stream's output reaches the next while the first is still at work
    // on its chunk: the module is entered once at a time all the same.
    const first = { whitespace: 'none', body: 'strip-comments' };
    const second = { whitespace: 'both', body: 'join-lines' };
    const pieces = [];
    await pipeline(
      Readable.from([PAGE.subarray(0, 300000), PAGE.subarray(300000)]),
      new FilterStream(first),
      new FilterStream(second),
      new Writable({ write(chunk, encoding, callback) { pieces.push(chunk); callback(); } }),
    );
    assert.deepEqual(Buffer.concat(pieces), Buffer.from(filter(filter(PAGE, first), second)));
  });

  test('objectMode is refused', () => {
    for (const streamOptions of [{ objectMode: true }, { readableObjectMode: true }, null, 3]) {
      assert.throws(() => new FilterStream({}, streamOptions), TypeError, JSON.stringify(streamOptions));
    }
  });

  test('streams free their filters when they end, and when they are destroyed', async () => {
    // 700 streams of about 400 KB of filter state each would need more than
    // the module's 256 MiB if any were kept.
    const before = memorySize();
    for (let index = 0; index < 700; index += 1) {
      const stream = new FilterStream();
      if (index % 2 === 0) {
        const done = collect(stream);
        stream.end(PAGE.subarray(0, 250000));
        await done;
      } else {
        stream.write(PAGE.subarray(0, 250000));
        stream.destroy();
      }
    }
    assert.equal(memorySize(), before);
  });
});
