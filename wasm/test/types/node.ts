// Type-checked by typecheck.sh (not run): the declarations as a Node.js user sees them.
import { filter, Filter, PagefilterError, version, kernels, memorySize, WHITESPACE_MODES, BODY_MODES, type FilterOptions, type Input } from 'pagefilter';
import { FilterStream } from 'pagefilter/stream';
import { pipeline } from 'node:stream/promises';
import { createReadStream, createWriteStream } from 'node:fs';

const options: FilterOptions = { whitespace: 'both', body: 6, safe: true };
const out: Uint8Array = filter('<p>x</p>', options);
const out2: Uint8Array = filter(new Uint8Array(3), { whitespace: WHITESPACE_MODES['drop-tabs'], body: BODY_MODES.none });
{
  using f = new Filter({ body: 'join-lines' });
  const a: Uint8Array = f.write(out);
  const b: Uint8Array = f.finish();
  const w: 0 | 1 | 2 | 3 = f.whitespace;
  f.reset();
  void [a, b, w];
}
try { filter('x'); } catch (e) { if (e instanceof PagefilterError) console.log(e.code, e.status); }
const n: number = memorySize();
const v: string = version;
const k: string = kernels;
await pipeline(createReadStream('page.html'), new FilterStream({ whitespace: 0 }, { highWaterMark: 1 << 16 }), createWriteStream('page.min.html'));
void [out2, n, v, k];
// @ts-expect-error a body mode is not a whitespace mode
filter('x', { whitespace: 5 });
// @ts-expect-error unknown option
filter('x', { whitespac: 1 });
// @ts-expect-error objectMode is not an option of the stream
new FilterStream({}, { objectMode: true });
const input: Input = new DataView(new ArrayBuffer(1));
void input;
