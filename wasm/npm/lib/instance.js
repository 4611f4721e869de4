// The package's one instance of the WebAssembly module, loaded when the
// package is first imported (the module is embedded in lib/module.js, so
// nothing is fetched or read from disk) and shared by every import.
import createPagefilterModule from './module.js';
import { bind } from './core.js';

export const api = bind(await createPagefilterModule());
