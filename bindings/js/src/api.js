// The package's JavaScript side over the WebAssembly module: checks the
// caller's values, copies the samples into the module's memory once, converts
// them there in one call and copies the result out into a new array.
//
// Shared by the ES module (index.js) and the page's classic script, which
// scripts/bundle-classic.mjs makes by putting the generated facts before this
// file and dropping the `import` and `export` keywords; so this file imports
// nothing but the facts and exports only declarations.

import { CONDITIONS, FILE_OPTIONS, SAMPLE_COUNTS, STANDARDS } from "./facts.js";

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
        `conversions take ${SAMPLE_COUNTS.slice(0, -1).join(", ")} or ${SAMPLE_COUNTS.at(-1)}`,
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

const encoder = new TextEncoder();
// Files may hold Latin-1 names; those bytes show as U+FFFD rather than fail.
const decoder = new TextDecoder("utf-8");

// A measurement file the converter refuses: the message is what
// tarvik-convert prints after its name ("in.cgats:15: data row 3 ..."), with
// the options it names as convertFile takes them (`grid: 10`); pageMessage
// names them by the page's controls instead.
export class FileError extends Error {
  constructor(message, pageMessage = message) {
    super(message);
    this.name = "FileError";
    this.pageMessage = pageMessage;
  }
}

function optionalText(options, name, allowed) {
  const value = options[name];
  if (value === undefined) return "";
  if (typeof value !== "string") throw new TypeError(`${name} must be a string, not ${describe(value)}`);
  if (allowed !== undefined && !allowed.includes(value)) {
    throw new RangeError(`${name} takes ${allowed.join(", ")}, not '${value}'`);
  }
  return value;
}

// One file option's value as src/convert_file.cpp reads it, checked by its
// kind in the option table (src/facts.js); "" leaves it out.
function fileOptionText({ name, kind, choices, default: fallback, optional }, options) {
  const value = options[name] === undefined ? fallback : options[name];
  switch (kind) {
    case "code":
      return value === undefined && optional ? "" : String(int32(name, value));
    case "choice":
      return optionalText(options, name, choices);
    case "name":
      return optionalText({ [name]: typeof value === "number" ? String(value) : value }, name);
    case "text":
      return optionalText({ [name]: typeof value === "number" ? String(int32(name, value)) : value }, name);
    case "number":
      if (value === undefined) return "";
      if (!choices.includes(value)) {
        throw new RangeError(`${name} takes ${choices.slice(0, -1).join(", ")} or ${choices.at(-1)}, not ${describe(value)}`);
      }
      return String(value);
    case "flag":
      if (value === undefined) return "";
      if (typeof value !== "boolean") throw new TypeError(`${name} must be a boolean, not ${describe(value)}`);
      return value ? "1" : "0";
    default:
      throw new Error(`internal error: option ${name} of unknown kind ${kind}`);
  }
}

// When the report's facts say it was written, as the program decides:
// SOURCE_DATE_EPOCH where the host has an environment and it is a number
// of seconds, else now.
function reportTime() {
  const epoch = globalThis.process?.env?.SOURCE_DATE_EPOCH;
  if (epoch && /^[0-9]+$/.test(epoch) && Number.isSafeInteger(Number(epoch))) return Number(epoch);
  return Math.floor(Date.now() / 1000);
}

// The request for src/convert_file.cpp, every value checked.
function fileRequest(options) {
  if (typeof options !== "object" || options === null) {
    throw new TypeError(`options must be an object, not ${describe(options)}`);
  }
  const request = { name: optionalText(options, "name") || "input", written: String(reportTime()) };
  for (const option of FILE_OPTIONS) {
    const text = fileOptionText(option, options);
    // The patch is taken when given, even as "": no patch has that name.
    if (text !== "" || (option.name === "patch" && options.patch !== undefined)) request[option.name] = text;
  }
  for (const [key, value] of Object.entries(request)) {
    if (value.includes("\0")) throw new RangeError(`${key} must not hold a NUL character`);
  }
  return request;
}

// The rows of the --report CSV (patch,data_row,DE76,DE2000; the patch
// quoted as CSV quotes it) as objects.
function differenceRows(csv) {
  const records = [];
  let fields = [];
  let field = "";
  for (let i = 0; i < csv.length; ++i) {
    const c = csv[i];
    if (c === '"' && field === "") {
      let j = i + 1;
      for (; j < csv.length && !(csv[j] === '"' && csv[j + 1] !== '"'); ++j) {
        field += csv[j];
        if (csv[j] === '"') ++j;  // a doubled quote is one
      }
      i = j;
    } else if (c === ",") {
      fields.push(field);
      field = "";
    } else if (c === "\n") {
      records.push([...fields, field]);
      fields = [];
      field = "";
    } else {
      field += c;
    }
  }
  return records.slice(1).map(([patch, row, de76, de2000]) =>
    ({ patch, row: Number(row), de76: Number(de76), de2000: Number(de2000) }));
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

  // A file's bytes through the converter core, which reads, converts and
  // writes them exactly as tarvik-convert does. The request goes over as
  // NUL-separated key and value pairs (src/convert_file.cpp).
  function convertFile(bytes, options) {
    if (!(bytes instanceof Uint8Array)) {
      throw new TypeError(`a file's bytes must be a Uint8Array, not ${describe(bytes)}`);
    }
    const request = fileRequest(options);
    // A conversion the library does not offer is refused here, in convert()'s words;
    // without `from` the file's record names it, and the converter checks it.
    if (request.from !== undefined) {
      const probe = new Float64Array(SAMPLE_COUNTS[0]);
      convert(probe, Number(request.from), Number(request.to), Number(request.condition));
    }
    const fields = encoder.encode(
      Object.entries(request).map(([key, value]) => `${key}\0${value}\0`).join(""));
    const input = wasm._malloc(Math.max(bytes.length + fields.length, 1));
    if (input === 0) throw new RangeError(`a file of ${bytes.length} bytes does not fit the WebAssembly memory`);
    let result = 0;
    try {
      wasm.HEAPU8.set(bytes, input);
      wasm.HEAPU8.set(fields, input + bytes.length);
      result = wasm._TarvikJsConvertFile(input, bytes.length, input + bytes.length, fields.length);
    } finally {
      wasm._free(input);
    }
    if (result === 0) throw new RangeError(`a file of ${bytes.length} bytes does not fit the WebAssembly memory`);
    try {
      return fileOutcome(result);
    } finally {
      wasm._TarvikJsFreeFileResult(result);
    }
  }

  function resultBytes(result, which) {
    const address = wasm._TarvikJsFileText(result, which);
    return wasm.HEAPU8.slice(address, address + wasm._TarvikJsFileTextSize(result, which));
  }

  // Item `which` of TarvikJsFilePatches, copied out of the module's memory.
  function items(result, which, View) {
    const count = wasm._TarvikJsFilePatchItems(result, which);
    const first = wasm._TarvikJsFilePatches(result, which) / View.BYTES_PER_ELEMENT;
    return new View(wasm.HEAPU8.buffer).slice(first, first + count);
  }

  // Every patch in columns, in the order of the rows (src/convert_file.cpp).
  function patchColumns(result) {
    const names = JSON.parse(decoder.decode(resultBytes(result, 3)));
    const pairs = items(result, 0, Int32Array);
    const numbers = items(result, 1, Float64Array);
    const count = names.length;
    const columns = {
      count,
      names,
      rows: new Int32Array(count),
      tables: new Int32Array(count),
      de76: new Float64Array(count),
      de2000: new Float64Array(count),
      xyzBefore: new Float64Array(3 * count),
      xyzAfter: new Float64Array(3 * count),
      swatches: items(result, 2, Uint8Array),
    };
    for (let i = 0; i < count; ++i) {
      columns.rows[i] = pairs[2 * i];
      columns.tables[i] = pairs[2 * i + 1];
      columns.de76[i] = numbers[8 * i];
      columns.de2000[i] = numbers[8 * i + 1];
      columns.xyzBefore.set(numbers.subarray(8 * i + 2, 8 * i + 5), 3 * i);
      columns.xyzAfter.set(numbers.subarray(8 * i + 5, 8 * i + 8), 3 * i);
    }
    return columns;
  }

  // A table's ΔE2000 histogram (report.tables[i]) as the command line's
  // HTML report draws it, with `threshold` marked and counted.
  function histogramSvg(table, threshold = 1) {
    if (typeof table !== "object" || table === null || !(table.histogram instanceof Uint32Array)) {
      throw new TypeError(`histogramSvg takes one of report.tables or a comparison's before or after, not ${describe(table)}`);
    }
    if (typeof threshold !== "number") throw new TypeError(`a threshold must be a number, not ${describe(threshold)}`);
    if (!Number.isFinite(threshold) || threshold < 0) {
      throw new RangeError(`a threshold must be a finite number from 0, not ${describe(threshold)}`);
    }
    const where = encoder.encode(String(table.place ?? table.where));
    const bins = table.histogram;
    const input = wasm._malloc(Math.max(bins.byteLength + where.length, 1));
    if (input === 0) throw new RangeError("the histogram does not fit the WebAssembly memory");
    let result = 0;
    try {
      new Uint32Array(wasm.HEAPU8.buffer, input, bins.length).set(bins);
      wasm.HEAPU8.set(where, input + bins.byteLength);
      const nan = (value) => (value === null ? NaN : value);
      result = wasm._TarvikJsHistogramSvg(input, bins.length, table.patches, nan(table.mean), nan(table.p95),
        nan(table.max), threshold, input + bins.byteLength, where.length);
    } finally {
      wasm._free(input);
    }
    if (result === 0) throw new RangeError("the histogram does not fit the WebAssembly memory");
    try {
      if (wasm._TarvikJsFileStatus(result) !== 0) throw new Error(`internal error: ${decoder.decode(resultBytes(result, 2))}`);
      return decoder.decode(resultBytes(result, 0));
    } finally {
      wasm._TarvikJsFreeFileResult(result);
    }
  }

  // The compare option table (compare_options.h) as the module holds it:
  // [{ name, option, value, help, caption, choices }], read once.
  let compareOptions = null;
  function compareOptionList() {
    if (compareOptions === null) {
      const address = wasm._TarvikJsCompareOptions();
      const end = wasm.HEAPU8.indexOf(0, address);
      compareOptions = Object.freeze(JSON.parse(decoder.decode(wasm.HEAPU8.subarray(address, end)))
        .map((option) => Object.freeze(option)));
    }
    return compareOptions;
  }

  // The request for src/compare_files.cpp: the names, and each option given
  // as the text the program would take; the core's own parsers check them.
  function compareRequest(options) {
    if (typeof options !== "object" || options === null) {
      throw new TypeError(`options must be an object, not ${describe(options)}`);
    }
    // The HTML report's date: seconds since 1970 UTC, now by default.
    const written = options.written === undefined ? Math.floor(Date.now() / 1000) : options.written;
    if (typeof written !== "number" || !Number.isSafeInteger(written)) {
      throw new TypeError(`written must be a whole number of seconds since 1970, not ${describe(written)}`);
    }
    // The page takes a fifth of the time: left out when not wanted.
    const html = options.html ?? true;
    if (typeof html !== "boolean") throw new TypeError(`html must be a boolean, not ${describe(html)}`);
    const request = {
      nameA: optionalText(options, "nameA") || "A", nameB: optionalText(options, "nameB") || "B",
      written: String(written), html: html ? "1" : "0",
    };
    for (const { name } of compareOptionList()) {
      const value = options[name];
      if (value === undefined) continue;
      if (typeof value !== "string" && typeof value !== "number") {
        throw new TypeError(`${name} must be a string or a number, not ${describe(value)}`);
      }
      request[name] = String(value);
    }
    for (const [key, value] of Object.entries(request)) {
      if (value.includes("\0")) throw new RangeError(`${key} must not hold a NUL character`);
    }
    return request;
  }

  // Two files of one chart compared as tarvik-compare compares them.
  function compareFiles(a, b, options = {}) {
    for (const [which, bytes] of [["A", a], ["B", b]]) {
      if (!(bytes instanceof Uint8Array)) {
        throw new TypeError(`file ${which}'s bytes must be a Uint8Array, not ${describe(bytes)}`);
      }
    }
    const request = compareRequest(options);
    // A conversion the library does not offer is refused in convert()'s words.
    if (request.convert !== undefined && request.from !== undefined && request.to !== undefined &&
        [options.from, options.to, options.condition ?? 0].every(Number.isInteger)) {
      convert(new Float64Array(SAMPLE_COUNTS[0]), options.from, options.to, options.condition ?? 0);
    }
    const fields = encoder.encode(
      Object.entries(request).map(([key, value]) => `${key}\0${value}\0`).join(""));
    const size = a.length + b.length;
    const input = wasm._malloc(Math.max(size + fields.length, 1));
    if (input === 0) throw new RangeError(`files of ${size} bytes do not fit the WebAssembly memory`);
    let result = 0;
    try {
      wasm.HEAPU8.set(a, input);
      wasm.HEAPU8.set(b, input + a.length);
      wasm.HEAPU8.set(fields, input + size);
      result = wasm._TarvikJsCompareFiles(input, a.length, b.length, input + size, fields.length);
    } finally {
      wasm._free(input);
    }
    if (result === 0) throw new RangeError(`files of ${size} bytes do not fit the WebAssembly memory`);
    try {
      return compareOutcome(result);
    } finally {
      wasm._TarvikJsFreeCompareResult(result);
    }
  }

  function compareOutcome(result) {
    const text = (which) => {
      const address = wasm._TarvikJsCompareText(result, which);
      return decoder.decode(wasm.HEAPU8.subarray(address, address + wasm._TarvikJsCompareTextSize(result, which)));
    };
    const column = (which, View) => {
      const count = wasm._TarvikJsComparePatchItems(result, which);
      const first = wasm._TarvikJsComparePatches(result, which) / View.BYTES_PER_ELEMENT;
      return new View(wasm.HEAPU8.buffer).slice(first, first + count);
    };
    const status = wasm._TarvikJsCompareStatus(result);
    if (status !== 0) {
      const message = text(2);
      if (status === 1) throw new FileError(message, text(4));
      if (status === 4) throw Object.assign(new TypeError(message), { pageMessage: text(4) });
      throw status === 3 ? new RangeError(message) : new Error(`internal error: ${message}`);
    }
    const report = JSON.parse(text(1));
    const { names } = report;
    delete report.names;
    const count = names.length;
    const pairs = column(0, Int32Array);
    const numbers = column(1, Float64Array);
    const histograms = column(2, Uint32Array);
    const stride = report.after === null ? 4 : 8;
    const rowsA = new Int32Array(count);
    const rowsB = new Int32Array(count);
    for (let i = 0; i < count; ++i) {
      rowsA[i] = pairs[2 * i];
      rowsB[i] = pairs[2 * i + 1];
    }
    const agreement = (offset) => {
      const values = { de76: new Float64Array(count), de2000: new Float64Array(count),
        rms: new Float64Array(count), max: new Float64Array(count) };
      for (let i = 0; i < count; ++i) {
        values.de76[i] = numbers[stride * i + offset];
        values.de2000[i] = numbers[stride * i + offset + 1];
        values.rms[i] = numbers[stride * i + offset + 2];
        values.max[i] = numbers[stride * i + offset + 3];
      }
      return values;
    };
    const bins = histograms.length / (report.after === null ? 1 : 2);
    const pair = `${report.nameA} vs ${report.nameB}`;
    // Each set's statistics carry its histogram and title, for histogramSvg().
    Object.assign(report.before, { where: pair, histogram: histograms.slice(0, bins) });
    if (report.after !== null) {
      const converted = report.conversion.file === "A" ? report.nameA : report.nameB;
      Object.assign(report.after, { where: `${pair}, ${converted} converted`, histogram: histograms.slice(bins) });
    }
    const csv = text(0);
    return {
      ...report,
      csv,
      html: wasm._TarvikJsCompareTextSize(result, 3) > 0 ? text(3) : null,
      patches: { count, names, rowsA, rowsB, before: agreement(0), after: report.after === null ? null : agreement(4) },
    };
  }

  function fileOutcome(result) {
    const status = wasm._TarvikJsFileStatus(result);
    if (status !== 0) {
      const message = decoder.decode(resultBytes(result, 2));
      // The file's fault, worded as tarvik-convert words it; an option that
      // names nothing; `from` left out of a file that records no standard; or this module's.
      if (status === 1) throw new FileError(message, decoder.decode(resultBytes(result, 4)));
      if (status === 4) {
        throw Object.assign(new TypeError(message), { pageMessage: decoder.decode(resultBytes(result, 4)) });
      }
      throw status === 3 ? new RangeError(message) : new Error(`internal error: ${message}`);
    }
    const output = resultBytes(result, 0);
    const report = JSON.parse(decoder.decode(resultBytes(result, 1)));
    // Parsed when first asked for: the page reads report.patches instead,
    // and 100,000 rows of CSV take a fifth of a second.
    let deltaE = null;
    Object.defineProperty(report, "deltaE", {
      enumerable: true,
      get: () => (deltaE ??= differenceRows(report.differences)),
    });
    report.patches = patchColumns(result);
    const histograms = items(result, 3, Uint32Array);
    let bin = 0;
    for (const table of report.tables) {
      table.histogram = histograms.slice(bin, bin + table.bins);
      bin += table.bins;
      delete table.bins;
    }
    if (report.patch) {
      const values = wasm._TarvikJsFileCurveValues(result) / 3;
      const first = wasm._TarvikJsFileCurves(result) / DOUBLE_BYTES;
      const curve = (index) => wasm.HEAPF64.slice(first + index * values, first + (index + 1) * values);
      Object.assign(report.patch, { wavelengths: curve(0), before: curve(1), after: curve(2) });
    }
    return { output, report };
  }

  return Object.freeze({
    convert,
    convertFile,
    compareFiles,
    histogramSvg,
    FileError,
    SAMPLE_COUNTS,
    STANDARDS,
    CONDITIONS,
    get COMPARE_OPTIONS() {
      return compareOptionList();
    },
  });
}
