// Options, errors and the life of a Filter.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { describe, test } from 'node:test';

import { filter, Filter, filterInto, kernels, memorySize, PagefilterError, version } from 'pagefilter';
import { FilterStream } from 'pagefilter/stream';

import { cli, expected } from './support.js';

const PAGE = Buffer.from('<html>\n<head>\n<!-- kept -->\n</head>\n<body>\n  <p>a   b\t\tc</p>\n<!-- gone -->\n<p>d</p>\n');

// Every way to make a filter from options: each must refuse bad ones alike.
const MAKERS = [
  ['filter()', (options) => filter(PAGE, options)],
  ['filterInto()', (options) => filterInto(PAGE, new Uint8Array(PAGE.length), options)],
  ['new Filter()', (options) => new Filter(options).free()],
  ['new FilterStream()', (options) => new FilterStream(options).destroy()],
];

describe('bad options', () => {
  const rangeErrors = [
    [{ whitespace: 4 }, /whitespace mode 4 is not one of 0-3 or 'collapse-spaces', 'drop-tabs', 'both', 'none'/],
    [{ whitespace: -1 }, /whitespace mode -1 is not one of 0-3/],
    [{ whitespace: 1.5 }, /whitespace mode 1.5 is not one of 0-3/],
    [{ whitespace: Number.NaN }, /whitespace mode NaN/],
    [{ whitespace: 'tabs' }, /whitespace mode "tabs" is not one of 0-3/],
    [{ whitespace: '2' }, /whitespace mode "2" is not one of/],
    [{ whitespace: 'join-lines' }, /whitespace mode "join-lines"/],
    [{ body: 3 }, /body mode 3 is not one of 4-7 or 'strip-comments', 'join-lines', 'both', 'none'/],
    [{ body: 8 }, /body mode 8 is not one of 4-7/],
    [{ body: 'drop-tabs' }, /body mode "drop-tabs" is not one of 4-7/],
    [{ body: 'Both' }, /body mode "Both"/],
  ];
  const typeErrors = [
    ['a number', 2, /options must be an object, not the number 2/],
    ['a string', 'both', /options must be an object, not the string "both"/],
    ['an array', [2, 6], /options must be an object, not an array/],
    ['an unknown option', { whitespace: 2, bdy: 6 }, /unknown option "bdy" \(the options are whitespace, body, safe\)/],
    ['a boolean whitespace mode', { whitespace: true }, /the whitespace mode must be a number or a name .*, not the boolean true/],
    ['a null body mode', { body: null }, /the body mode must be a number or a name .*, not null/],
    ['an object body mode', { body: { mode: 6 } }, /the body mode must be a number or a name .*, not an object/],
    ['a bigint whitespace mode', { whitespace: 2n }, /not the bigint 2/],
    ['a string safe flag', { safe: 'yes' }, /the safe option must be a boolean, not the string "yes"/],
    ['a numeric safe flag', { safe: 1 }, /the safe option must be a boolean, not the number 1/],
  ];
  for (const [maker, make] of MAKERS) {
    test(`${maker}: RangeError for a mode that does not exist`, () => {
      for (const [options, message] of rangeErrors) {
        assert.throws(() => make(options), (error) => error instanceof RangeError && message.test(error.message),
          `${maker} with ${String(options.whitespace ?? options.body)}`);
      }
    });
    test(`${maker}: TypeError for options of a wrong type`, () => {
      for (const [what, options, message] of typeErrors) {
        assert.throws(() => make(options), (error) => error instanceof TypeError && message.test(error.message),
          `${maker} with ${what}`);
      }
    });
  }
});

describe('bad inputs', () => {
  const inputs = [
    ['undefined', undefined, /the page must be .*, not undefined/],
    ['null', null, /not null/],
    ['a number', 42, /not the number 42/],
    ['an array of bytes', [60, 98], /not an array/],
    ['a plain object', { length: 3 }, /not an object \(Object\)/],
    ['a Blob', new Blob(['x']), /not an object \(Blob\)/],
  ];
  test('filter() throws a TypeError naming what it got', () => {
    for (const [what, input, message] of inputs) {
      assert.throws(() => filter(input), (error) => error instanceof TypeError && message.test(error.message), what);
    }
  });
  test('Filter.write() throws a TypeError and the filter goes on', () => {
    const filterObject = new Filter();
    const first = filterObject.write(PAGE.subarray(0, 30));
    for (const [what, input] of inputs) {
      assert.throws(() => filterObject.write(input), (error) => error instanceof TypeError && /the chunk must be/.test(error.message), what);
    }
    const rest = [filterObject.write(PAGE.subarray(30)), filterObject.finish()];
    filterObject.free();
    assert.deepEqual(Buffer.concat([first, ...rest]), expected(PAGE, { whitespace: 2, body: 6 }));
  });
});

describe('filterInto()', () => {
  const wanted = expected(PAGE, { whitespace: 2, body: 6 });
  test('a buffer that the output does not fit holds its first bytes, and the RangeError gives the size needed', () => {
    for (const size of [0, 1, wanted.length - 1]) {
      const buffer = new Uint8Array(size + 8).fill(0xa5);
      assert.throws(() => filterInto(PAGE, buffer.subarray(0, size)), (error) => error instanceof RangeError
        && error.message === `pagefilter: the output is ${wanted.length} bytes, the buffer only ${size}`, `${size} bytes`);
      assert.deepEqual(Buffer.from(buffer.subarray(0, size)), wanted.subarray(0, size));
      assert.ok(buffer.subarray(size).every((byte) => byte === 0xa5), `${size} bytes: written past the buffer`);
    }
  });
  test('a buffer just long enough takes the output', () => {
    const buffer = new Uint8Array(wanted.length);
    assert.equal(filterInto(PAGE, buffer), wanted.length);
    assert.deepEqual(Buffer.from(buffer), wanted);
  });
  test('the output may be an ArrayBuffer or another view', () => {
    for (const make of [(size) => new ArrayBuffer(size), (size) => new DataView(new ArrayBuffer(size)), (size) => new Uint16Array(size / 2)]) {
      const output = make(PAGE.length + PAGE.length % 2);
      const length = filterInto(PAGE, output);
      const view = ArrayBuffer.isView(output) ? output.buffer : output;
      assert.deepEqual(Buffer.from(view, 0, length), wanted);
    }
  });
  test('the output may share the page\'s memory if it starts where the page does, or before', () => {
    const memory = new Uint8Array(PAGE.length + 10);
    for (const outputStart of [0, 4, 10]) {
      memory.set(PAGE, 10);
      const page = memory.subarray(10, 10 + PAGE.length);
      const length = filterInto(page, memory.subarray(outputStart), { whitespace: 'both', body: 'both' });
      assert.deepEqual(Buffer.from(memory.subarray(outputStart, outputStart + length)), wanted, `output at ${outputStart}`);
    }
    memory.set(PAGE, 0);
    assert.throws(() => filterInto(memory.subarray(0, PAGE.length), memory.subarray(1)),
      (error) => error instanceof RangeError && /the output starts inside the page/.test(error.message));
  });
  test('an output that is not bytes is a TypeError', () => {
    for (const output of [undefined, null, 'buffer', 64, [0, 0, 0]]) {
      assert.throws(() => filterInto(PAGE, output), (error) => error instanceof TypeError
        && /the output must be a Uint8Array \(or another ArrayBuffer view\) or an ArrayBuffer/.test(error.message), String(output));
    }
  });
});

describe('the life of a Filter', () => {
  test('it reports its options as numbers', () => {
    const cases = [
      [undefined, 2, 6, false],
      [{ whitespace: 'drop-tabs', body: 'join-lines' }, 1, 5, false],
      [{ whitespace: 0, body: 'none', safe: true }, 0, 7, true],
      [{ whitespace: 'none', body: 4, safe: false }, 3, 4, false],
    ];
    for (const [options, whitespace, body, safe] of cases) {
      const filterObject = new Filter(options);
      assert.deepEqual([filterObject.whitespace, filterObject.body, filterObject.safe], [whitespace, body, safe]);
      filterObject.free();
    }
  });

  test('after finish(), write() and finish() throw until reset(), which starts a new page', () => {
    const filterObject = new Filter({ whitespace: 2, body: 6 });
    const first = Buffer.concat([filterObject.write(PAGE), filterObject.finish()]);
    assert.deepEqual(first, expected(PAGE, { whitespace: 2, body: 6 }));
    for (const call of [() => filterObject.write(PAGE), () => filterObject.write(new Uint8Array(0)), () => filterObject.flush(),
      () => filterObject.finish()]) {
      assert.throws(call, (error) => error instanceof PagefilterError && error.code === 'PAGEFILTER_ERROR_STATE'
        && error.status === 5 && /the filter is finished.*reset\(\) it first/.test(error.message));
    }
    filterObject.reset();
    const again = Buffer.concat([filterObject.write(PAGE.subarray(0, 40)), filterObject.write(PAGE.subarray(40)), filterObject.finish()]);
    assert.deepEqual(again, first);
    filterObject.free();
  });

  test('reset() in the middle of a page drops what it held', () => {
    const filterObject = new Filter({ whitespace: 3, body: 4 });
    filterObject.write('<body>\n<!-'); // the opener is held: it may begin a comment
    filterObject.reset();
    assert.deepEqual(Buffer.concat([filterObject.write('<body>\nx'), filterObject.finish()]), Buffer.from('<body>\nx'));
    filterObject.free();
  });

  test('output that a later chunk may change is held back, then comes out', () => {
    const filterObject = new Filter({ whitespace: 'none', body: 'strip-comments' });
    filterObject.write('<body>\n');
    // Chunks of less than 16 KB are gathered: no output until finish().
    assert.equal(filterObject.write('text <!-').length, 0);
    assert.deepEqual(Buffer.from(filterObject.finish()), Buffer.from('<body>\ntext <!-'));
    filterObject.free();
  });

  test('flush() hands over the output of gathered chunks, and keeps what later input may change', () => {
    const filterObject = new Filter({ whitespace: 'none', body: 'strip-comments' });
    const pieces = [filterObject.write('<body>\n'), filterObject.write('text <!-')];
    assert.equal(pieces[1].length, 0);
    const flushed = filterObject.flush();
    assert.deepEqual(Buffer.from(flushed), Buffer.from('<body>\ntext '));
    pieces.push(flushed, filterObject.write('- gone -->kept'), filterObject.finish());
    assert.deepEqual(Buffer.concat(pieces), Buffer.from('<body>\ntext kept'));
    filterObject.free();
  });

  test('after free(), every method but free() throws, and free() may be called again', () => {
    const filterObject = new Filter();
    assert.equal(filterObject.live, true);
    filterObject.free();
    assert.equal(filterObject.live, false);
    for (const [name, call] of [['write', () => filterObject.write(PAGE)], ['flush', () => filterObject.flush()],
      ['finish', () => filterObject.finish()], ['reset', () => filterObject.reset()]]) {
      assert.throws(call, (error) => error instanceof PagefilterError && new RegExp(`${name}: the filter was freed`).test(error.message), name);
    }
    filterObject.free();
    assert.equal(filterObject.live, false);
  });

  test('Symbol.dispose frees it', () => {
    const filterObject = new Filter();
    filterObject[Symbol.dispose]();
    assert.equal(filterObject.live, false);
  });

  test('filters are independent of each other', () => {
    const one = new Filter({ whitespace: 0, body: 4 });
    const two = new Filter({ whitespace: 1, body: 5 });
    const outputs = [[], []];
    for (let at = 0; at < PAGE.length; at += 7) {
      outputs[0].push(one.write(PAGE.subarray(at, at + 7)));
      outputs[1].push(two.write(PAGE.subarray(at, at + 7)));
    }
    outputs[0].push(one.finish());
    outputs[1].push(two.finish());
    one.free();
    two.free();
    assert.deepEqual(Buffer.concat(outputs[0]), expected(PAGE, { whitespace: 0, body: 4 }));
    assert.deepEqual(Buffer.concat(outputs[1]), expected(PAGE, { whitespace: 1, body: 5 }));
  });
});

describe('the safe profile', () => {
  // A page on which the two profiles differ: a verbatim element, a quoted
  // value with a run of spaces, words parted by a tab and a line break, a
  // conditional comment.
  const page = Buffer.from('<html><body>\n<pre>  a\t\tb   </pre>\n<p title="x   y">one\ttwo\n' +
    'three</p>\n<!--[if IE]>  old  <![endif]-->\n<!-- gone -->\n');
  const entries = [
    ['filter()', (options) => filter(page, options)],
    ['filterInto()', (options) => {
      const output = new Uint8Array(page.length);
      return output.subarray(0, filterInto(page, output, options));
    }],
    ['Filter', (options) => {
      const filterObject = new Filter(options);
      const pieces = [filterObject.write(page.subarray(0, 20)), filterObject.write(page.subarray(20)), filterObject.finish()];
      filterObject.free();
      return Buffer.concat(pieces);
    }],
    ['FilterStream', async (options) => {
      const stream = new FilterStream(options);
      const pieces = [];
      stream.on('data', (piece) => pieces.push(piece));
      const ended = new Promise((resolve, reject) => stream.on('end', resolve).on('error', reject));
      stream.end(page);
      await ended;
      return Buffer.concat(pieces);
    }],
  ];
  for (const [whitespace, body] of [[2, 6], [1, 5], [0, 4]]) {
    test(`every entry takes it, -w ${whitespace} -b ${body}`, async () => {
      const safe = expected(page, { whitespace, body, safe: true });
      assert.notDeepEqual(safe, expected(page, { whitespace, body }), 'the profiles agree on this page');
      for (const [entry, run] of entries) {
        assert.deepEqual(Buffer.from(await run({ whitespace, body, safe: true })), safe, `${entry}, safe`);
        assert.deepEqual(Buffer.from(await run({ whitespace, body, safe: false })), expected(page, { whitespace, body }), `${entry}, exact`);
      }
    });
  }
});

describe('the module', () => {
  test('reports the library version, and runs the SSE2 kernels on WebAssembly SIMD', () => {
    const native = spawnSync(cli, ['--version'], { encoding: 'utf8' }).stdout;
    assert.match(native, new RegExp(`\\(library ${version.replaceAll('.', '\\.')}, `), native);
    assert.equal(kernels, 'sse2');
  });
  test('its memory is a few MiB and does not grow with many filters made and freed in turn', () => {
    const before = memorySize();
    for (let index = 0; index < 500; index += 1) {
      const filterObject = new Filter();
      filterObject.write(new Uint8Array(200000)); // makes the filter allocate its areas
      filterObject.free();
    }
    assert.equal(memorySize(), before);
    assert.ok(before <= 16 * 1024 * 1024, `memory ${before} bytes`);
  });
});
