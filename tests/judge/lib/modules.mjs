// The npm packages the judge stands on, loaded from the directory that
// judge.sh installs them into from package-lock.json (PAGEFILTER_JUDGE_MODULES,
// by default build/judge-modules of the source tree): the scripts live in the
// source tree, which holds no node_modules.
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

export const SOURCE_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../..");
export const MODULES_DIR = path.resolve(process.env.PAGEFILTER_JUDGE_MODULES ||
                                        path.join(SOURCE_DIR, "build", "judge-modules"));

const require = createRequire(path.join(MODULES_DIR, "package.json"));

function load(name) {
  try {
    return require(name);
  } catch (error) {
    throw new Error(`the judge's npm package ${name} is not installed in ${MODULES_DIR}: ` +
                    `run tests/judge/judge.sh, which installs them (${error.message})`);
  }
}

export const parse5 = load("parse5");
// The Encoding Standard's own decoders, as its reference implementation
// in JavaScript has them.
export const standardEncoding = load("text-encoding");

// whatwg-encoding names only the encodings that iconv-lite decodes, so the
// prescan of encoding-sniffer (which asks it) would take
// <meta charset="iso-2022-jp"> for no declaration at all; the labels it
// lacks are looked up in the standard's full table.
const whatwgEncoding = load("whatwg-encoding");
const labelToName = whatwgEncoding.labelToName;
whatwgEncoding.labelToName = label => {
  const name = labelToName(label);
  if (name !== null) return name;
  try {
    return new standardEncoding.TextDecoder(label).encoding;
  } catch {
    return null;
  }
};
export const { Sniffer, ResultType } = load("encoding-sniffer/sniffer");
// ESM only: imported by path.
export const { eastAsianWidthType } = await import(pathToFileURL(require.resolve("get-east-asian-width")).href);
