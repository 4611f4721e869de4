// Bytes to text as a browser decodes a page served as text/html with no
// charset: the byte order mark, else an XML declaration or a <meta> found by
// the prescan of the first 1024 bytes (encoding-sniffer), else the default. UTF-8, UTF-16
// and the single-byte encodings are decoded by Node's TextDecoder; the
// multi-byte legacy encodings by the Encoding Standard's reference
// decoders, because Node's (the system's ICU) handle bytes that are not
// valid otherwise than the standard and Chromium do: an ISO-2022-JP line
// break inside a two-byte run ends the run there, and one replacement
// character stands for two bad bytes.
import { ResultType, Sniffer, standardEncoding } from "./modules.mjs";

// The encoding a page declares by its byte order mark, an XML declaration
// or a <meta>; null when it declares none.
export function declaredEncoding(bytes) {
  const sniffer = new Sniffer();
  sniffer.write(Buffer.from(bytes));
  return sniffer.resultType === ResultType.DEFAULT ? null : sniffer.encoding;
}

function isUtf8(bytes) {
  try {
    new TextDecoder("utf-8", { fatal: true }).decode(bytes);
    return true;
  } catch {
    return false;
  }
}

// ESC $ or ESC (: the escapes of a stateful 7-bit encoding.
function hasIso2022Escape(bytes) {
  for (let i = bytes.indexOf(0x1b); i !== -1 && i + 1 < bytes.length; i = bytes.indexOf(0x1b, i + 1)) {
    if (bytes[i + 1] === 0x24 || bytes[i + 1] === 0x28) return true;
  }
  return false;
}

// The encodings in which a page and its output are to be read alike: the
// one they declare; for pages that declare none, the default (windows-1252,
// as Chromium reads them) and what a browser that guesses may take instead
// (Firefox's detector does): UTF-8 for bytes that are valid UTF-8 beyond
// ASCII, ISO-2022-JP for bytes that hold its escapes. When the two declare
// different encodings, `mismatch` names both.
export function readings(page, output) {
  const declared = [declaredEncoding(page), declaredEncoding(output)];
  if (declared[0] !== declared[1]) return { mismatch: declared.map(e => e ?? "none (windows-1252)") };
  if (declared[0] !== null) return { encodings: [declared[0]] };
  const encodings = ["windows-1252"];
  const either = test => test(page) || test(output);
  if (either(b => b.some(x => x >= 0x80) && isUtf8(b))) encodings.push("UTF-8");
  if (either(hasIso2022Escape)) encodings.push("ISO-2022-JP");
  return { encodings };
}

const MULTI_BYTE = new Set(["shift_jis", "euc-jp", "iso-2022-jp", "euc-kr", "big5", "gbk", "gb18030"]);

export function decode(bytes, encoding) {
  const name = encoding.toLowerCase();
  if (!MULTI_BYTE.has(name)) {
    try {
      return new TextDecoder(name).decode(bytes);
    } catch {
      // one that Node lacks: below
    }
  }
  return new standardEncoding.TextDecoder(name).decode(bytes);
}
