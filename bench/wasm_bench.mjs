// Throughput of the WebAssembly module in Node.js, modes 2 and 6, on a page
// in memory, beside the native library in the same run: the page is read
// once, then filtered by filterInto() (one call, the same output buffer each
// time), by filter() (one call, a new output each time) and by a Filter fed
// in chunks, with the SIMD module (the SSE2 kernels on WebAssembly SIMD),
// and by filterInto() with the scalar one, the runs taken in turn. bench/wasm.sh builds what it
// needs and runs it.
//
//   node bench/wasm_bench.mjs --page FILE [--build DIR] [--runs N] [--native PROGRAM]
//
// DIR is scripts/wasm.sh's output, built with --scalar (default build/wasm).
// PROGRAM is bench/library_bench.cpp's program: it runs on the same page
// after the others, and each WebAssembly figure is also given as a share of
// the native figure for the same form. Prints one line per variant: median
// and best GB/s (10^9 bytes of input per second). Checks that every variant
// gives the same bytes.
import { spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { parseArgs } from 'node:util';

// The collector runs between the timed runs (--expose-gc): otherwise the
// garbage of one variant (a 256 MB output, thousands of chunks) is freed by
// background threads during the next one.
if (typeof globalThis.gc !== 'function') {
  const run = spawnSync(process.execPath, ['--expose-gc', fileURLToPath(import.meta.url), ...process.argv.slice(2)],
    { stdio: 'inherit' });
  process.exit(run.status ?? 1);
}
const settle = async () => {
  globalThis.gc();
  await new Promise((resolve) => setTimeout(resolve, 200));
};

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const { values } = parseArgs({
  options: {
    page: { type: 'string' },
    build: { type: 'string', default: path.join(root, 'build', 'wasm') },
    runs: { type: 'string', default: '7' },
    native: { type: 'string' },
  },
});
if (!values.page) throw new Error('usage: wasm_bench.mjs --page FILE [--build DIR] [--runs N] [--native PROGRAM]');
const build = path.resolve(values.build);
const runs = Number(values.runs);
const page = readFileSync(values.page);
const options = { whitespace: 2, body: 6 };
const MB = 1 << 20;

const { bind } = await import(pathToFileURL(path.join(build, 'package', 'lib', 'core.js')).href);
const load = async (file) => bind(await (await import(pathToFileURL(path.join(build, file)).href)).default());
const modules = { simd: await load('module-simd.mjs'), scalar: await load('module-scalar.mjs') };
if (modules.simd.kernels !== 'sse2' || modules.scalar.kernels !== 'scalar') {
  throw new Error(`kernels: ${modules.simd.kernels} and ${modules.scalar.kernels}, not sse2 and scalar`);
}

// filterInto() into the same buffer every time: the filtering without the
// cost of fresh memory for the output.
const reused = new Uint8Array(page.length);
const intoReused = (api) => reused.subarray(0, api.filterInto(page, reused, options));

const oneCall = (api) => api.filter(page, options);

function chunked(api, size) {
  const filter = new api.Filter(options);
  const pieces = [];
  for (let at = 0; at < page.length; at += size) pieces.push(filter.write(page.subarray(at, at + size)));
  pieces.push(filter.finish());
  filter.free();
  return pieces;
}

// Not a filter: a new array of the page's size, written once, as filter()
// must write its output. Where the system hands out memory lazily, this
// first touch alone can cost more than the filtering.
const freshArray = () => new Uint8Array(page.length).fill(1);

// `native` names the native library's figure for the same form.
const variants = [
  { name: 'SIMD   filterInto(), one call, reused output', run: () => intoReused(modules.simd), native: 'into' },
  { name: 'SIMD   Filter.write(), 1 MB chunks', run: () => chunked(modules.simd, MB), native: 'chunks' },
  { name: 'SIMD   Filter.write(), 64 KB chunks', run: () => chunked(modules.simd, 64 * 1024) },
  { name: 'SIMD   filter(), one call, new output', run: () => oneCall(modules.simd), native: 'new' },
  { name: 'scalar filterInto(), one call, reused output', run: () => intoReused(modules.scalar), native: 'into' },
  { name: '(not a filter: a new array of the page size, filled)', run: freshArray, baseline: true },
];

const bytesOf = (result) => Buffer.concat(Array.isArray(result) ? result : [result]);

// Untimed runs first: V8 compiles WebAssembly with its baseline compiler and
// moves hot functions to the optimising one in the background. The first
// also checks that every variant gives the same bytes.
let reference = null;
for (const variant of variants) {
  variant.times = [];
  if (variant.baseline) continue;
  const output = bytesOf(variant.run());
  if (reference === null) reference = output;
  else if (!output.equals(reference)) throw new Error(`${variant.name}: not the bytes of ${variants[0].name}`);
}
for (let run = 0; run < 2; run += 1) {
  for (const variant of variants) variant.run();
}
for (let run = 0; run < runs; run += 1) {
  for (const variant of variants) {
    await settle();
    const start = process.hrtime.bigint();
    variant.run();
    variant.times.push(Number(process.hrtime.bigint() - start) / 1e9);
  }
}

// The native library after all the others: starting a process forks this
// one, and after a fork every page of it takes a fault at its next write,
// which would be charged to whichever variant ran next.
const native = new Map();
if (values.native) {
  const forms = [
    ['into', 'pagefilter_filter_page(), one call, reused output', 'oneCallIntoBuffer/large:1/real_time'],
    ['chunks', 'Filter::write(), 1 MB chunks, to a sink', `streamed/chunk:${MB}/real_time`],
    ['new', 'pagefilter::filter(), one call, new string', 'oneCall/large:1/real_time'],
  ];
  const run = spawnSync(values.native, [
    `--benchmark_filter=^(${forms.map(([, , name]) => name).join('|')})$`, `--benchmark_repetitions=${runs}`,
    '--benchmark_format=json', '--benchmark_min_time=0.01',
  ], { env: { ...process.env, PAGEFILTER_BENCH_PAGE: values.page }, encoding: 'utf8', maxBuffer: 1 << 26 });
  if (run.status !== 0 || run.stdout === '') throw new Error(`${values.native} exited ${run.status}: ${run.stderr}`);
  const report = JSON.parse(run.stdout);
  for (const [key, label, name] of forms) {
    const times = report.benchmarks.filter((entry) => entry.run_name === name && entry.run_type === 'iteration')
      .map((entry) => entry.real_time * { ns: 1e-9, us: 1e-6, ms: 1e-3, s: 1 }[entry.time_unit]);
    if (times.length === 0) throw new Error(`${values.native}: no figures for ${name}`);
    native.set(key, { name: `native library: ${label}`, times });
  }
}

const median = (times) => [...times].sort((a, b) => a - b)[Math.floor(times.length / 2)];
const gbps = (seconds) => page.length / seconds / 1e9;
console.log(`page ${values.page}: ${page.length} bytes, output ${reference.length} bytes; modes 2 and 6; ` +
  `${runs} runs each, medians (best)`);
console.log(`node ${process.version}, pagefilter ${modules.simd.version}, ${os.cpus()[0]?.model ?? 'unknown processor'}, ` +
  `load average ${os.loadavg().map((load) => load.toFixed(1)).join(' ')}`);
const line = (name, times, note = '') => {
  const best = Math.min(...times);
  console.log(`${name.padEnd(56)} ${gbps(median(times)).toFixed(2).padStart(6)} GB/s (${gbps(best).toFixed(2)})${note}`);
};
for (const variant of variants) {
  const reference = native.get(variant.native);
  const share = reference ? `  ${(median(reference.times) / median(variant.times)).toFixed(2)} × the native library` : '';
  line(variant.name, variant.times, share);
}
for (const figure of native.values()) line(figure.name, figure.times);
