import { Transform, TransformOptions } from 'node:stream';

import type { FilterOptions } from './index.js';

export type { FilterOptions } from './index.js';

/**
 * A Node.js Transform stream: bytes in, filtered bytes out, with the memory
 * of one Filter whatever the size of the page. Its filter is freed when the
 * stream ends or is destroyed.
 */
export class FilterStream extends Transform {
  /**
   * @param options as for Filter.
   * @param streamOptions passed to Transform (highWaterMark, signal, ...); objectMode is refused.
   * @throws {TypeError} @throws {RangeError} as Filter.
   */
  constructor(options?: FilterOptions, streamOptions?: Omit<TransformOptions, 'objectMode' | 'readableObjectMode' | 'transform' | 'flush'>);
}
