// The package's JavaScript side over the WebAssembly module: checks the
// caller's values, copies the samples into the module's memory once, converts
// them there in one call and copies the result out into a new array.
//
// Shared by the ES module (index.js) and the page's classic script, which
// scripts/bundle-classic.mjs makes by dropping the `export` keywords; so this
// file imports nothing and exports only declarations.

export const SAMPLE_COUNTS = Object.freeze([31, 36, 40]);
export const STANDARDS = Object.freeze([0, 1, 2]);
export const CONDITIONS = Object.freeze([0, 1]);

const INT32_MIN = -(2 ** 31);
const INT32_MAX = 2 ** 31 - 1;
const DOUBLE_BYTES = 8;

function describe(value) {
  if (value === null) return "null";
  if (typeof value === "number") return `the number ${value}`;
  if (typeof value !== "object") return typeof value;
  const name = value.constructor && value.constructor.name;
  if (!name) return "an object";
  return `${/^[AEIOU]/.test(name) ? "an" : "a"} ${name}`;
}

// A wider or fractional value would reach the library as some other code.
function int32(name, value) {
  if (typeof value !== "number" || !Number.isInteger(value)) {
    throw new TypeError(`${name} must be an integer, not ${describe(value)}`);
  }
  if (value < INT32_MIN || value > INT32_MAX) {
    throw new RangeError(`${name} ${value} does not fit a 32-bit code`);
  }
  return value;
}

// The same words as the Python binding's refusals.
function refusal(count, fromStandard, toStandard, condition) {
  if (!SAMPLE_COUNTS.includes(count)) {
    return new RangeError(
      `a curve of ${count} samples is not supported: ` +
        `conversions take ${SAMPLE_COUNTS[0]}, ${SAMPLE_COUNTS[1]} or ${SAMPLE_COUNTS[2]}`,
    );
  }
  return new RangeError(
    `no conversion from standard ${fromStandard} to standard ${toStandard} ` +
      `under condition ${condition}`,
  );
}

function checkCurve(curve) {
  if (curve instanceof Float64Array) return;
  if (!Array.isArray(curve)) {
    throw new TypeError(`a curve must be a Float64Array or an array of numbers, not ${describe(curve)}`);
  }
  for (let i = 0; i < curve.length; ++i) {
    // A typed array would turn anything else into NaN or 0 without a word.
    if (typeof curve[i] !== "number") {
      throw new TypeError(`curve samples must be numbers; sample ${i} is ${describe(curve[i])}`);
    }
  }
}

// How many samples make one curve: the whole input, or options.bands.
function bandsOf(options, sampleCount) {
  if (options === undefined) return sampleCount;
  if (typeof options !== "object" || options === null) {
    throw new TypeError(`options must be an object, not ${describe(options)}`);
  }
  if (options.bands === undefined) return sampleCount;
  const bands = options.bands;
  if (typeof bands !== "number" || !Number.isInteger(bands)) {
    throw new TypeError(`bands must be an integer, not ${describe(bands)}`);
  }
  if (bands < 1 || bands > INT32_MAX) {
    throw new RangeError(`bands ${bands} is not a curve length`);
  }
  if (sampleCount % bands !== 0) {
    throw new RangeError(
      `a batch of ${sampleCount} samples is not a whole number of curves of ${bands} samples`,
    );
  }
  return bands;
}

export function wrapModule(wasm) {
  // One scratch buffer in the module's memory, grown as needed; a module
  // instance runs one call at a time, so it is never shared.
  let scratch = 0;
  let scratchDoubles = 0;

  function reserve(doubles) {
    if (doubles <= scratchDoubles) return scratch;
    const bytes = doubles * DOUBLE_BYTES;
    const grown = bytes <= INT32_MAX ? wasm._malloc(bytes) : 0;
    if (grown === 0) {
      throw new RangeError(`${doubles} samples do not fit the WebAssembly memory`);
    }
    if (scratch !== 0) wasm._free(scratch);
    scratch = grown;
    scratchDoubles = doubles;
    return scratch;
  }

  function convert(curve, fromStandard, toStandard, condition = 0, options = undefined) {
    // convert(curves, from, to, { bands }) leaves the condition at 0.
    if (options === undefined && typeof condition === "object" && condition !== null) {
      options = condition;
      condition = 0;
    }
    int32("fromStandard", fromStandard);
    int32("toStandard", toStandard);
    int32("condition", condition);
    checkCurve(curve);
    const sampleCount = curve.length;
    const bands = bandsOf(options, sampleCount);
    const curveCount = bands === 0 ? 0 : sampleCount / bands;

    // An empty batch still asks the library, on one zeroed curve, so that a
    // request it refuses stays refused. At least one double: the library
    // refuses a null pointer, and a zero-byte allocation may give one.
    const doubles = Math.max(sampleCount, bands, 1);
    const address = reserve(doubles);
    const first = address / DOUBLE_BYTES;
    // Read after reserve(): growing the memory replaces the views.
    const heap = wasm.HEAPF64;
    if (curveCount === 0) {
      heap.fill(0, first, first + doubles);
    } else {
      heap.set(curve, first);
    }
    const status = wasm._TarvikJsConvertCurves(
      address, bands, Math.max(curveCount, 1), fromStandard, toStandard, condition);
    if (status !== 1) throw refusal(bands, fromStandard, toStandard, condition);
    return wasm.HEAPF64.slice(first, first + sampleCount);
  }

  // SEAM for the converter core: once its reading, converting, colorimetry
  // and writing are compiled into the module, this hands it the file's
  // bytes and returns { output, report }. Until then it refuses plainly.
  function convertFile(bytes, options) {
    if (!(bytes instanceof Uint8Array)) {
      throw new TypeError(`a file's bytes must be a Uint8Array, not ${describe(bytes)}`);
    }
    if (typeof options !== "object" || options === null) {
      throw new TypeError(`options must be an object, not ${describe(options)}`);
    }
    throw new Error("convertFile is not available in this build");
  }

  return Object.freeze({
    convert,
    convertFile,
    SAMPLE_COUNTS,
    STANDARDS,
    CONDITIONS,
  });
}
