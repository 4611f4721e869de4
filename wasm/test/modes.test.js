// Every mode pair in both profiles on every page, against the native
// pagefilter-cli: the whole page in one call (filter(), filterInto() into a
// buffer of its own and in place), through a Filter and through a
// FilterStream in random chunks.
import assert from 'node:assert/strict';
import { Readable } from 'node:stream';
import { pipeline } from 'node:stream/promises';
import { describe, test } from 'node:test';

import { BODY_MODES, filter, Filter, filterInto, WHITESPACE_MODES } from 'pagefilter';
import { FilterStream } from 'pagefilter/stream';

import { assertSameBytes, cliArguments, expected, MODE_PAIRS, pages, random, randomCuts } from './support.js';

// The example, the fuzz corpus, the empty page, 16 small random pages and two
// large ones (past one input area of the module, 800000 bytes, and past two).
const PAGES = [
  ...pages(['example', 'corpus'], 'random-0'),
  ...pages(['small']).slice(0, 16),
  ...pages([], 'random-900000', 'random-1700000'),
];

function throughFilter(cuts, options) {
  const filterObject = new Filter(options);
  try {
    const pieces = cuts.map((cut) => filterObject.write(cut));
    pieces.push(filterObject.finish());
    return Buffer.concat(pieces);
  } finally {
    filterObject.free();
  }
}

// Into a buffer with room to spare, which must stay as it was past the
// output.
function intoBuffer(page, options) {
  const buffer = new Uint8Array(page.length + 64).fill(0xa5);
  const length = filterInto(page, buffer, options);
  assert.ok(buffer.subarray(length).every((byte) => byte === 0xa5), 'a byte past the output was written');
  return buffer.subarray(0, length);
}

function inPlace(page, options) {
  const copy = Uint8Array.from(page);
  return copy.subarray(0, filterInto(copy, copy, options));
}

async function throughStream(cuts, options) {
  const pieces = [];
  await pipeline(Readable.from(cuts), new FilterStream(options), async (source) => {
    for await (const piece of source) pieces.push(piece);
  });
  return Buffer.concat(pieces);
}

// Both profiles: the program's own (exact) and the rendering-safe one
// (pagefilter-cli --safe).
for (const safe of [false, true]) {
  describe(`every mode pair against pagefilter-cli${safe ? ' --safe' : ''}`, () => {
    for (const [whitespace, body] of MODE_PAIRS) {
      test(`-w ${whitespace} -b ${body}`, async () => {
        const options = { whitespace, body, safe };
        const next = random(whitespace * 16 + body + (safe ? 256 : 0));
        for (const { name, bytes } of PAGES) {
          const wanted = expected(bytes, options);
          assertSameBytes(assert, filter(bytes, options), wanted, `${name}, filter()`);
          assertSameBytes(assert, intoBuffer(bytes, options), wanted, `${name}, filterInto()`);
          assertSameBytes(assert, inPlace(bytes, options), wanted, `${name}, filterInto() in place`);
          assertSameBytes(assert, throughFilter(randomCuts(next, bytes), options), wanted, `${name}, Filter`);
          assertSameBytes(assert, await throughStream(randomCuts(next, bytes), options), wanted, `${name}, FilterStream`);
        }
      });
    }
  });
}

describe('mode names', () => {
  // The same names as the native program's -w and -b, which it reads by its
  // own table: the outputs agree only if both tables do.
  const page = PAGES.find(({ name }) => name === 'random-900000').bytes;
  const pairs = Object.keys(WHITESPACE_MODES).flatMap((whitespace) => Object.keys(BODY_MODES).map((body) => [whitespace, body]));
  test('every pair of names gives what the program gives for them', () => {
    for (const [whitespace, body] of pairs) {
      for (const safe of [false, true]) {
        const options = { whitespace, body, safe };
        assertSameBytes(assert, filter(page, options), expected(page, options), cliArguments(options).join(' '));
      }
    }
  });
  test('the defaults are 2 and 6', () => {
    const wanted = expected(page, { whitespace: 2, body: 6 });
    for (const options of [undefined, null, {}, { whitespace: undefined, body: undefined, safe: undefined }]) {
      assertSameBytes(assert, filter(page, options), wanted, `options ${JSON.stringify(options)}`);
    }
  });
});

describe('inputs', () => {
  const page = PAGES.find(({ name }) => name === 'example').bytes;
  const wanted = expected(page, { whitespace: 2, body: 6 });
  const copy = () => Uint8Array.from(page);
  const cases = [
    ['a Buffer', () => page],
    ['a Uint8Array', copy],
    ['a Uint8Array inside a larger buffer', () => {
      const larger = new Uint8Array(page.length + 20).fill(0x20);
      larger.set(page, 7);
      return larger.subarray(7, 7 + page.length);
    }],
    ['an ArrayBuffer', () => copy().buffer],
    ['a DataView', () => new DataView(copy().buffer)],
    ['a string (read as UTF-8)', () => page.toString('utf8')],
  ];
  for (const [what, make] of cases) {
    test(`filter() and Filter take ${what}`, () => {
      assertSameBytes(assert, filter(make()), wanted, 'filter()');
      const filterObject = new Filter();
      assertSameBytes(assert, Buffer.concat([filterObject.write(make()), filterObject.finish()]), wanted, 'Filter');
      filterObject.free();
    });
  }
  test('a string with characters beyond ASCII is encoded as UTF-8', () => {
    const text = '<body>\n  <p>日本  é</p>\t<!-- x -->\n';
    assertSameBytes(assert, filter(text), expected(Buffer.from(text, 'utf8'), { whitespace: 2, body: 6 }), 'filter()');
  });
  test('the output of a page that loses nothing is a copy, not the page', () => {
    const plain = new TextEncoder().encode('<html><body>abc</body></html>');
    const output = filter(plain, { whitespace: 'none', body: 'none' });
    assert.deepEqual(output, plain);
    assert.notEqual(output.buffer, plain.buffer);
  });
});
