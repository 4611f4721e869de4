// pagefilter: the whitespace stage and the body filter stage of HTML pages,
// byte for byte as the pagefilter program, in WebAssembly.

import { WHITESPACE_MODES, BODY_MODES } from './lib/constants.js';

/** The names of the whitespace modes and their numbers (from the library's mode table). */
export { WHITESPACE_MODES, BODY_MODES } from './lib/constants.js';

/** Whitespace stage's mode numbers: 0 collapse space runs, 1 drop tabs, 2 both, 3 skip the stage. */
export type WhitespaceModeNumber = (typeof WHITESPACE_MODES)[keyof typeof WHITESPACE_MODES];
/** Body filter stage's mode numbers: 4 strip comments, 5 join lines, 6 both, 7 skip the stage. */
export type BodyModeNumber = (typeof BODY_MODES)[keyof typeof BODY_MODES];
/** A whitespace mode: its number or its name. */
export type WhitespaceMode = WhitespaceModeNumber | keyof typeof WHITESPACE_MODES;
/** A body filter mode: its number or its name. */
export type BodyMode = BodyModeNumber | keyof typeof BODY_MODES;

export interface FilterOptions {
  /** Default 2 ('both'). A number outside 0-3 or an unknown name: RangeError. */
  whitespace?: WhitespaceMode;
  /** Default 6 ('both'). A number outside 4-7 or an unknown name: RangeError. */
  body?: BodyMode;
  /**
   * The rendering-safe profile (pagefilter-cli --safe): the modes apply only
   * where they change nothing that a reader of the page sees (verbatim
   * elements such as <pre> and <script>, quoted attribute values and
   * conditional comments are kept, and a dropped tab or line break between
   * two words becomes a space). Default false: exactly as the pagefilter
   * program applies them.
   */
  safe?: boolean;
}

declare global {
  // Symbol.dispose, for `using`: declared as TypeScript's esnext.disposable
  // library and @types/node declare it, so that these declarations need
  // neither (the declarations merge).
  interface SymbolConstructor {
    readonly dispose: unique symbol;
  }
}

/** A page or a chunk of one: bytes, or a string, which is read as UTF-8. */
export type Input = Uint8Array | ArrayBufferView | ArrayBuffer | string;

/**
 * Filters a whole page. The output is never longer than the page.
 * @throws {TypeError} `page` or `options` of a wrong type, or an unknown option.
 * @throws {RangeError} a mode number or name that does not exist.
 * @throws {PagefilterError} out of memory.
 */
export function filter(page: Input, options?: FilterOptions): Uint8Array;

/**
 * Filters a whole page into `output` and returns the output's length. A
 * buffer as long as the page always does (the output is never longer), and
 * `output` may be the page itself, which is then filtered in place (or any
 * buffer that starts where the page starts, or before). Only the output's
 * bytes are written.
 * @throws {RangeError} when the output does not fit (the buffer then holds
 *   its first bytes, and the message gives the size needed), when `output`
 *   starts inside the page, and for a mode that does not exist.
 * @throws {TypeError} as filter(), or `output` that is not bytes.
 */
export function filterInto(page: Input, output: Uint8Array | ArrayBufferView | ArrayBuffer, options?: FilterOptions): number;

/**
 * A streaming filter: chunks of any size, in order; the output is the same
 * bytes as filter() of the whole page, however the page is cut. Its state
 * lives in WebAssembly memory (a few hundred KB, whatever the page size)
 * until finish(), which gives it back (reset() takes it again): free() an
 * unfinished filter when done (or `using filter = new Filter()`); a filter
 * that is collected without free() is freed then.
 */
export class Filter {
  /** @throws {TypeError} @throws {RangeError} as filter(). */
  constructor(options?: FilterOptions);
  /** The whitespace mode number, 0-3. */
  readonly whitespace: WhitespaceModeNumber;
  /** The body mode number, 4-7. */
  readonly body: BodyModeNumber;
  readonly safe: boolean;
  /** False once free() has been called. */
  readonly live: boolean;
  /**
   * Filters a chunk and returns the output it completes. Output may lag:
   * bytes that a later chunk may change, and chunks of less than 16 KB, which
   * are gathered first, come out with a later write() or with finish().
   * @throws {PagefilterError} after finish() (until reset()) or free().
   */
  write(chunk: Input): Uint8Array;
  /**
   * Returns the output of the small chunks gathered so far. Bytes that only
   * later input can settle (a "<!-" that may begin a comment) stay held back.
   */
  flush(): Uint8Array;
  /** Returns the output held back. Then the filter is finished until reset(). */
  finish(): Uint8Array;
  /** Back to the state of a new filter with the same options. */
  reset(): void;
  /** Frees the WebAssembly memory of the filter; then every method but free() throws. */
  free(): void;
  [Symbol.dispose](): void;
}

/** A failure of the library, not of the arguments. */
export class PagefilterError extends Error {
  /** The status's name in pagefilter.h, e.g. 'PAGEFILTER_ERROR_STATE', 'PAGEFILTER_ERROR_MEMORY'. */
  readonly code: string;
  /** The status's number in pagefilter.h. */
  readonly status: number;
}

/** The library's version, e.g. "1.1.0". */
export const version: string;

/** The instruction set of the kernels that run: "sse2" (on WebAssembly SIMD) or "scalar". */
export const kernels: string;

/** Bytes of WebAssembly memory that the module holds now (it grows only when many filters are unfinished at once, up to 2 GiB). */
export function memorySize(): number;
