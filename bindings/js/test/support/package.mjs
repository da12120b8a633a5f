// The package under test: the one the build laid out (TARVIK_JS_PACKAGE,
// set by ctest), or this source tree once `npm pack` has built dist/.
import { join } from "node:path";
import { pathToFileURL } from "node:url";

const where = process.env.TARVIK_JS_PACKAGE
  ? pathToFileURL(join(process.env.TARVIK_JS_PACKAGE, "index.js"))
  : new URL("../../index.js", import.meta.url);

export const tarvik = await import(where.href);

const bitsView = new DataView(new ArrayBuffer(8));

export function bitsOf(value) {
  bitsView.setFloat64(0, value, true);
  return bitsView.getBigUint64(0, true);
}

export function fromBits(bits) {
  bitsView.setBigUint64(0, bits, true);
  return bitsView.getFloat64(0, true);
}

// Equal bit for bit, as the dump compares: every NaN alike, whatever its payload.
export function sameBits(a, b) {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; ++i) {
    if (Number.isNaN(a[i]) ? !Number.isNaN(b[i]) : bitsOf(a[i]) !== bitsOf(b[i])) return false;
  }
  return true;
}
