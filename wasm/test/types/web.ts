// Type-checked by typecheck.sh (not run): the declarations without @types/node, as in a browser.
import { filter, Filter } from 'pagefilter';
const out: Uint8Array = filter(new TextEncoder().encode('<p>x</p>'), { whitespace: 'none' });
const f = new Filter();
f.write(out); f.finish(); f.free();
