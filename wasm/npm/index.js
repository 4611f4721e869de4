// pagefilter: the whitespace stage and the body filter stage of HTML pages,
// byte for byte as the pagefilter program, in WebAssembly. See README.md.
import { api } from './lib/instance.js';

export { PagefilterError } from './lib/core.js';
export { WHITESPACE_MODES, BODY_MODES } from './lib/constants.js';

export const { filter, filterInto, Filter, version, kernels, memorySize } = api;
