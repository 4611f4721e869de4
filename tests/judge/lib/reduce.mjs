// What must stay the same while a page shrinks: the kind of difference, the
// encoding it is read in (UTF-8 and windows-1252 are alike here: a <meta>
// that only says UTF-8 may go), and for text kept as written the element
// that holds it (a pre stays a pre), for an attribute its name.
function signature(found) {
  const encoding = found.encoding === "UTF-8" ? "windows-1252" : found.encoding;
  const steps = found.path.split("/");
  const last = steps[steps.length - 1];
  const holder = found.what === "text" ? steps[steps.length - 2]?.replace(/\[\d+\]$/, "") : "";
  const attribute = last.startsWith("@") ? last : "";
  return [found.what, encoding, holder, attribute].join("|");
}

// Shrinks a failing page to a small one that fails the same way (the same
// signature, in the same mode pair): chunks of lines, then of
// characters, are taken out while the page still fails, largest first,
// until no single character can go.
import { judge } from "./compare.mjs";
import { filterPage } from "./cli.mjs";

// The page cut into characters, so that no cut splits one: UTF-8 sequences
// whole, two bytes at a time after a UTF-16 byte order mark, bytes
// otherwise.
function characters(bytes) {
  const units = [];
  if (bytes.length >= 2 && ((bytes[0] === 0xff && bytes[1] === 0xfe) || (bytes[0] === 0xfe && bytes[1] === 0xff))) {
    for (let i = 0; i < bytes.length; i += 2) units.push(bytes.subarray(i, i + 2));
    return units;
  }
  let valid = true;
  try {
    new TextDecoder("utf-8", { fatal: true }).decode(bytes);
  } catch {
    valid = false;
  }
  for (let i = 0; i < bytes.length;) {
    let length = 1;
    if (valid && bytes[i] >= 0xc0) length = bytes[i] >= 0xf0 ? 4 : bytes[i] >= 0xe0 ? 3 : 2;
    units.push(bytes.subarray(i, i + length));
    i += length;
  }
  return units;
}

// Lines of characters: each ends after an LF.
function lines(units) {
  const out = [];
  let line = [];
  for (const unit of units) {
    line.push(unit);
    if (unit[unit.length - 1] === 0x0a) {
      out.push(line);
      line = [];
    }
  }
  if (line.length) out.push(line);
  return out;
}

export function reduce(cli, page, pair, original, { budget = 3000 } = {}) {
  const wanted = signature(original);
  let tries = 0;
  const fails = bytes => {
    ++tries;
    const found = judge(bytes, filterPage(cli, bytes, pair));
    return found !== null && signature(found) === wanted;
  };
  // Takes out chunks of `groups` (each a list of characters) while the page
  // still fails; returns the groups left.
  const shrink = groups => {
    for (let size = Math.max(1, groups.length >> 1); size >= 1 && tries < budget; size >>= 1) {
      // From the end backwards: a chunk taken out moves nothing before it.
      for (let end = groups.length; end > 0 && tries < budget; end -= size) {
        const start = Math.max(0, end - size);
        const candidate = [...groups.slice(0, start), ...groups.slice(end)];
        if (fails(Buffer.concat(candidate.flat()))) groups = candidate;
      }
      if (size === 1) break;
    }
    return groups;
  };
  let units = characters(page);
  for (let round = 0; round < 4 && tries < budget; ++round) {
    const before = units.length;
    units = shrink(lines(units)).flat();
    units = shrink(units.map(u => [u])).flat();
    if (units.length === before) break;
  }
  return Buffer.concat(units);
}
