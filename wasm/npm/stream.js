// pagefilter/stream: a Node.js Transform stream over a Filter.
import { Transform } from 'node:stream';

import { api } from './lib/instance.js';

const { Filter, writeEach, finishEach } = api;

export class FilterStream extends Transform {
  #filter;

  // `options` as for Filter; `streamOptions` go to the Transform (objectMode
  // is refused: the stream carries bytes).
  constructor(options, streamOptions) {
    if (streamOptions !== undefined && (streamOptions === null || typeof streamOptions !== 'object')) {
      throw new TypeError('pagefilter: streamOptions must be an object');
    }
    if (streamOptions?.objectMode || streamOptions?.readableObjectMode) {
      throw new TypeError('pagefilter: a FilterStream carries bytes; objectMode is not supported');
    }
    const filter = new Filter(options); // before super(): bad options throw here
    try {
      super(streamOptions);
    } catch (error) {
      filter.free();
      throw error;
    }
    this.#filter = filter;
  }

  _transform(chunk, encoding, callback) {
    try {
      const bytes = typeof chunk === 'string' ? Buffer.from(chunk, encoding) : chunk;
      writeEach(this.#filter, bytes, (piece) => this.push(piece));
    } catch (error) {
      callback(error);
      return;
    }
    callback();
  }

  _flush(callback) {
    try {
      finishEach(this.#filter, (piece) => this.push(piece));
    } catch (error) {
      callback(error);
      return;
    } finally {
      this.#filter.free();
    }
    callback();
  }

  _destroy(error, callback) {
    this.#filter.free();
    callback(error);
  }
}
