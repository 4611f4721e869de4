// The JavaScript side of pagefilter: options, input conversion, the Filter
// class and the one-call filter() and filterInto(), over a loaded
// WebAssembly module (built from the library and wasm/src/pagefilter_wasm.cpp).
// No dependency: the package binds it to its module in lib/instance.js, the
// playground and the benchmark to theirs. The modes, defaults and statuses
// come from lib/constants.js, which the build writes from the library's
// headers (the playground's script is the two files joined, without the
// import line).
//
// Memory: every chunk goes into the module through its one input area of
// pagefilter_wasm_input_size() bytes, piece by piece, and each piece of
// output is copied out while the module hands it over. A filter's own state
// is up to a few hundred KB of the module's memory, whatever the size of the
// page, from its first write until it is finished, freed or collected.
import {
  BODY_MODES, DEFAULT_BODY, DEFAULT_WHITESPACE, PROFILE_EXACT, PROFILE_SAFE, STATUS, STATUS_CODES, WHITESPACE_MODES,
} from './constants.js';

const OPTION_NAMES = ['whitespace', 'body', 'safe'];

// A failure of the library itself (not of the arguments): out of memory, a
// filter used after finish() without reset(), an internal error. `code` is
// the status's name in pagefilter.h, `status` its number.
export class PagefilterError extends Error {
  constructor(message, status) {
    super(message);
    this.name = 'PagefilterError';
    this.status = status;
    this.code = STATUS_CODES[status] ?? 'PAGEFILTER_ERROR_INTERNAL';
  }
}

function describe(value) {
  if (value === null) return 'null';
  if (Array.isArray(value)) return 'an array';
  if (typeof value === 'object') return `an object (${Object.prototype.toString.call(value).slice(8, -1)})`;
  if (typeof value === 'string') return `the string ${JSON.stringify(value.length > 40 ? `${value.slice(0, 40)}...` : value)}`;
  if (typeof value === 'number' || typeof value === 'bigint' || typeof value === 'boolean') {
    return `the ${typeof value} ${String(value)}`;
  }
  return typeof value;
}

function modeOf(value, names, fallback, what) {
  if (value === undefined) return fallback;
  const numbers = Object.values(names);
  const allowed = `${Math.min(...numbers)}-${Math.max(...numbers)} or ${Object.keys(names).map((name) => `'${name}'`).join(', ')}`;
  if (typeof value === 'number') {
    if (numbers.includes(value)) return value;
    throw new RangeError(`pagefilter: ${what} mode ${value} is not one of ${allowed}`);
  }
  if (typeof value === 'string') {
    if (Object.prototype.hasOwnProperty.call(names, value)) return names[value];
    throw new RangeError(`pagefilter: ${what} mode ${JSON.stringify(value)} is not one of ${allowed}`);
  }
  throw new TypeError(`pagefilter: the ${what} mode must be a number or a name (${allowed}), not ${describe(value)}`);
}

// { whitespace, body, safe } -> { whitespace: 0-3, body: 4-7, safe: boolean }.
export function parseOptions(options) {
  if (options === undefined || options === null) return { whitespace: DEFAULT_WHITESPACE, body: DEFAULT_BODY, safe: false };
  if (typeof options !== 'object' || Array.isArray(options)) {
    throw new TypeError(`pagefilter: options must be an object, not ${describe(options)}`);
  }
  for (const key of Object.keys(options)) {
    if (!OPTION_NAMES.includes(key)) {
      throw new TypeError(`pagefilter: unknown option ${JSON.stringify(key)} (the options are ${OPTION_NAMES.join(', ')})`);
    }
  }
  const whitespace = modeOf(options.whitespace, WHITESPACE_MODES, DEFAULT_WHITESPACE, 'whitespace');
  const body = modeOf(options.body, BODY_MODES, DEFAULT_BODY, 'body');
  const safe = options.safe ?? false;
  if (typeof safe !== 'boolean') {
    throw new TypeError(`pagefilter: the safe option must be a boolean, not ${describe(safe)}`);
  }
  return { whitespace, body, safe };
}

const encoder = new TextEncoder();

function isArrayBuffer(value) {
  const tag = Object.prototype.toString.call(value);
  return tag === '[object ArrayBuffer]' || tag === '[object SharedArrayBuffer]';
}

// A Uint8Array over the bytes of `value` (no copy), or null.
function bytesOf(value) {
  if (ArrayBuffer.isView(value)) {
    return value instanceof Uint8Array ? value : new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
  }
  if (isArrayBuffer(value)) return new Uint8Array(value);
  return null;
}

// The bytes of a page or chunk: its own (no copy), or a string's UTF-8.
export function toBytes(value, what) {
  const bytes = typeof value === 'string' ? encoder.encode(value) : bytesOf(value);
  if (bytes !== null) return bytes;
  throw new TypeError(
    `pagefilter: the ${what} must be a Uint8Array (or another ArrayBuffer view), an ArrayBuffer or a string, not ${describe(value)}`,
  );
}

function outputBytes(value) {
  const bytes = bytesOf(value);
  if (bytes !== null) return bytes;
  throw new TypeError(
    `pagefilter: the output must be a Uint8Array (or another ArrayBuffer view) or an ArrayBuffer, not ${describe(value)}`,
  );
}

// The package's API over `module`, an instance of the module that the build
// makes (Emscripten, MODULARIZE). Call once per instance.
export function bind(module) {
  const inputAddress = module._pagefilter_wasm_input();
  const inputSize = module._pagefilter_wasm_input_size();
  const memoryLimit = module._pagefilter_wasm_memory_limit() >>> 0;
  // Filters whose state is in the module's memory now (made, and neither
  // finished, freed nor collected yet): an out-of-memory error counts them.
  let holding = 0;

  // The output of the call in progress goes to `sink(heap, address, size)`.
  // An exception there is kept and thrown once the module has returned: none
  // may cross the module's frames.
  let sink = null;
  let sinkError = null;
  module.onOutput = (address, size) => {
    try {
      sink(module.HEAPU8, address, size);
      return 0;
    } catch (error) {
      sinkError = error;
      return 1;
    }
  };

  function statusError(status, action) {
    const text = module.UTF8ToString(module._pagefilter_error_string(status));
    const MiB = (bytes) => Math.round(bytes / (1024 * 1024));
    switch (status) {
      case STATUS.MEMORY:
        return new PagefilterError(
          `pagefilter: ${action}: out of memory: the module has ${MiB(module.HEAPU8.buffer.byteLength)} MiB ` +
            `(it may grow to ${MiB(memoryLimit)} MiB), and ${holding} filters hold some of it; free() each ` +
            'Filter once done with it (finish() frees its memory too, until reset())', status);
      case STATUS.MODE: return new RangeError(`pagefilter: ${action}: ${text}`);
      case STATUS.ARGUMENT: return new TypeError(`pagefilter: ${action}: ${text}`);
      case STATUS.STATE:
        return new PagefilterError(
          `pagefilter: ${action}: the filter is finished, or an earlier call on it failed; reset() it first`, status);
      default: return new PagefilterError(`pagefilter: ${action}: ${text}`, status);
    }
  }

  // Runs call() with the output going to `onOutput`; throws for a status.
  // Nothing but the package's own sinks runs while the module works, so a
  // call can never come in from inside another (they share the input area).
  let busy = false;
  function run(call, onOutput, action) {
    if (busy) throw new PagefilterError(`pagefilter: ${action}: called while another call is in progress`, STATUS.STATE);
    busy = true;
    sink = onOutput;
    sinkError = null;
    let status;
    try {
      status = call();
    } finally {
      sink = null;
      busy = false;
    }
    if (sinkError !== null) {
      const error = sinkError;
      sinkError = null;
      throw error;
    }
    if (status !== STATUS.OK) throw statusError(status, action);
  }

  function create({ whitespace, body, safe }) {
    const result = module._pagefilter_wasm_create(whitespace, body, safe ? PROFILE_SAFE : PROFILE_EXACT);
    if (result <= 0) throw statusError(-result, 'creating a filter');
    holding += 1;
    return result;
  }

  // Writes `bytes` through the input area, one piece at a time (at least
  // one call, so that a finished filter reports it even for no bytes), and
  // calls afterCall() after each.
  function write(address, bytes, onOutput, afterCall) {
    let at = 0;
    do {
      const size = Math.min(inputSize, bytes.length - at);
      module.HEAPU8.set(bytes.subarray(at, at + size), inputAddress);
      run(() => module._pagefilter_wasm_write(address, size), onOutput, 'write');
      at += size;
      afterCall?.();
    } while (at < bytes.length);
  }

  function flush(address, onOutput) {
    run(() => module._pagefilter_wasm_flush(address), onOutput, 'flush');
  }

  function finish(address, onOutput) {
    run(() => module._pagefilter_wasm_finish(address), onOutput, 'finish');
  }

  // The output of a call is gathered in one staging area, kept from call to
  // call (its memory is in place already: on some machines allocating and
  // first touching fresh memory costs more than the filtering), then copied
  // out at its exact size. An area grown for a huge chunk is let go.
  const KEEP = 1 << 20;
  let staging = new Uint8Array(KEEP);
  let staged = 0;
  const stage = (heap, at, size) => {
    if (staged + size > staging.length) {
      const larger = new Uint8Array(Math.max(2 * staging.length, staged + size));
      larger.set(staging.subarray(0, staged));
      staging = larger;
    }
    staging.set(heap.subarray(at, at + size), staged);
    staged += size;
  };
  const takeStaged = () => {
    const output = staging.slice(0, staged);
    staged = 0;
    if (staging.length > KEEP) staging = new Uint8Array(KEEP);
    return output;
  };
  // Runs `action` with the output staged, and returns that output.
  const withStaging = (action) => {
    staged = 0;
    try {
      action();
    } catch (error) {
      staged = 0;
      throw error;
    }
    return takeStaged();
  };

  const destroy = (address) => {
    module._pagefilter_destroy(address);
    holding -= 1;
  };
  // A safety net for filters that are never finished or freed: their state
  // goes when they are collected. free() is still the way, as collection
  // may be late (never while a loop runs without giving the event loop a turn).
  const registry = typeof FinalizationRegistry === 'function' ? new FinalizationRegistry(destroy) : null;

  let writeEachOf;
  let finishEachOf;

  class Filter {
    // The filter in the module's memory: 0 once finished (until reset()) or freed.
    #address = 0;
    #finished = false;
    #freed = false;
    #options;

    constructor(options) {
      this.#options = Object.freeze(parseOptions(options));
      this.#make();
    }

    #make() {
      this.#address = create(this.#options);
      registry?.register(this, this.#address, this);
    }

    // Gives the filter's memory back to the module.
    #release() {
      if (this.#address === 0) return;
      registry?.unregister(this);
      destroy(this.#address);
      this.#address = 0;
    }

    get whitespace() { return this.#options.whitespace; }
    get body() { return this.#options.body; }
    get safe() { return this.#options.safe; }
    // False once free() has been called.
    get live() { return !this.#freed; }

    #live(action) {
      if (this.#freed) throw new PagefilterError(`pagefilter: ${action}: the filter was freed`, STATUS.STATE);
      if (this.#finished) throw statusError(STATUS.STATE, action);
      return this.#address;
    }

    // A finished filter needs its memory no more: reset() makes it anew.
    #finish(address, onOutput) {
      finish(address, onOutput);
      this.#finished = true;
      this.#release();
    }

    static {
      // For the stream: the output of each call into the module, handed to
      // `onPiece` once the module has returned (so that it may call in
      // again from there).
      writeEachOf = (filter, chunk, onPiece) => {
        const address = filter.#live('write');
        const bytes = toBytes(chunk, 'chunk');
        staged = 0;
        write(address, bytes, stage, () => {
          if (staged > 0) onPiece(takeStaged());
        });
      };
      finishEachOf = (filter, onPiece) => {
        const address = filter.#live('finish');
        const output = withStaging(() => filter.#finish(address, stage));
        if (output.length > 0) onPiece(output);
      };
    }

    // Filters `chunk` and returns the output that it completes (some output
    // may come with a later write or with finish()).
    write(chunk) {
      const address = this.#live('write');
      const bytes = toBytes(chunk, 'chunk');
      return withStaging(() => write(address, bytes, stage));
    }

    // Returns the output of the small chunks gathered so far; bytes that only
    // later input can settle (a "<!-" that may begin a comment) stay held.
    flush() {
      const address = this.#live('flush');
      return withStaging(() => flush(address, stage));
    }

    // Returns the output still held back. Then the filter is finished: write()
    // and finish() throw until reset(), and its memory is given back.
    finish() {
      const address = this.#live('finish');
      return withStaging(() => this.#finish(address, stage));
    }

    // Back to the state of a new filter with the same options.
    reset() {
      if (this.#freed) throw new PagefilterError('pagefilter: reset: the filter was freed', STATUS.STATE);
      if (this.#finished) {
        this.#make();
        this.#finished = false;
        return;
      }
      const status = module._pagefilter_reset(this.#address);
      if (status !== STATUS.OK) throw statusError(status, 'reset');
    }

    // Frees the filter's WebAssembly memory; then every method throws. Safe
    // to call more than once.
    free() {
      this.#release();
      this.#freed = true;
      this.#finished = false;
    }
  }
  if (typeof Symbol.dispose === 'symbol') {
    Object.defineProperty(Filter.prototype, Symbol.dispose, {
      value() { this.free(); }, writable: true, configurable: true,
    });
  }

  // The whole page into `output`: returns the output's length. The output
  // is never longer than the page, so a buffer of the page's size always
  // does; a shorter one that the output does not fit is filled, then a
  // RangeError gives the size needed.
  function filterParsed(bytes, output, options) {
    const address = create(options);
    let length = 0;
    const onOutput = (heap, at, size) => {
      if (length < output.length) output.set(heap.subarray(at, at + Math.min(size, output.length - length)), length);
      length += size;
    };
    try {
      write(address, bytes, onOutput);
      finish(address, onOutput);
    } finally {
      destroy(address);
    }
    return length;
  }

  function filterInto(page, output, options) {
    const bytes = toBytes(page, 'page');
    const into = outputBytes(output);
    // As the C interface: the output may share the page's memory if it starts
    // where the page starts, or before; output written never reaches input
    // not yet read.
    if (into.buffer === bytes.buffer && into.byteOffset > bytes.byteOffset
        && into.byteOffset < bytes.byteOffset + bytes.length) {
      throw new RangeError('pagefilter: the output starts inside the page; it may start where the page starts, or before');
    }
    const length = filterParsed(bytes, into, parseOptions(options));
    if (length > into.length) {
      throw new RangeError(`pagefilter: the output is ${length} bytes, the buffer only ${into.length}`);
    }
    return length;
  }

  // The whole page in one call, into a buffer of the page's size, which is
  // returned as it is when nearly full and copied to one of its own otherwise.
  function filter(page, options) {
    const bytes = toBytes(page, 'page');
    const parsed = parseOptions(options);
    const out = new Uint8Array(bytes.length);
    const length = filterParsed(bytes, out, parsed);
    if (length > out.length) {
      throw new PagefilterError('pagefilter: the output is longer than the page', STATUS.INTERNAL);
    }
    return length >= out.length - Math.floor(out.length / 8) ? out.subarray(0, length) : out.slice(0, length);
  }

  return {
    filter,
    filterInto,
    Filter,
    PagefilterError,
    version: module.UTF8ToString(module._pagefilter_version()),
    // The instruction set of the kernels that run: "sse2" in a module built
    // for WebAssembly SIMD, "scalar" otherwise.
    kernels: module.UTF8ToString(module._pagefilter_kernels()),
    // Bytes of WebAssembly memory that the module holds now.
    memorySize: () => module.HEAPU8.buffer.byteLength,
    inputSize,
    writeEach: (filterObject, chunk, onPiece) => writeEachOf(filterObject, chunk, onPiece),
    finishEach: (filterObject, onPiece) => finishEachOf(filterObject, onPiece),
  };
}
