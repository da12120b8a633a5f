// Nanoseconds per curve for the npm package's convert() in Node, beside a
// Float64Array copy of the same length (slice(), the least a call that
// returns a new array can cost), their ratio, and the module's conversion
// loop alone on curves already in its memory. Not a test: run by hand.
//
//   node bench/js/bench.mjs [PACKAGE_DIR]     (default: build/wasm/bindings/js/package)
import { join, resolve } from "node:path";
import { pathToFileURL } from "node:url";

const packageDir = resolve(process.argv[2] ?? join("build", "wasm", "bindings", "js", "package"));
const { load } = await import(pathToFileURL(join(packageDir, "index.js")).href);
const ts = await load();
// The module itself, for the conversion loop alone on curves already in its
// memory: what a call costs without the copies in and out.
const { default: createTarvikWasm } = await import(
  pathToFileURL(join(packageDir, "dist", "tarvik_wasm.mjs")).href);
const wasm = await createTarvikWasm();

const REPETITIONS = 7;
const BATCH_CURVES = 10000;
// All twelve conversions in turn, as the native Convert benchmark cycles them.
const PAIRS = [];
for (let from = 0; from <= 2; ++from) {
  for (let to = 0; to <= 2; ++to) {
    if (from !== to) PAIRS.push([from, to, 0], [from, to, 1]);
  }
}

let sink = 0;
// The fastest of several timed runs: on a shared machine the least disturbed.
function nanosecondsPer(units, body) {
  let best = Infinity;
  for (let r = 0; r < REPETITIONS; ++r) {
    const start = process.hrtime.bigint();
    body();
    best = Math.min(best, Number(process.hrtime.bigint() - start));
  }
  return best / units;
}

function curveOf(n) {
  return Float64Array.from({ length: n }, (_, i) => 0.2 + 0.5 * Math.sin(i / 5));
}

const rows = [];
for (const n of ts.SAMPLE_COUNTS) {
  const curve = curveOf(n);
  const calls = 200000;
  const single = () => {
    for (let i = 0; i < calls; ++i) {
      const [from, to, condition] = PAIRS[i % PAIRS.length];
      sink += ts.convert(curve, from, to, condition)[0];
    }
  };
  const singleCopy = () => {
    for (let i = 0; i < calls; ++i) sink += curve.slice()[0];
  };
  const batch = new Float64Array(n * BATCH_CURVES);
  for (let c = 0; c < BATCH_CURVES; ++c) batch.set(curve, c * n);
  const batches = 40;
  const batched = () => {
    for (let i = 0; i < batches; ++i) {
      const [from, to, condition] = PAIRS[i % PAIRS.length];
      sink += ts.convert(batch, from, to, condition, { bands: n })[0];
    }
  };
  const batchCopy = () => {
    for (let i = 0; i < batches; ++i) sink += batch.slice()[0];
  };
  const address = wasm._malloc(batch.length * 8);
  wasm.HEAPF64.set(batch, address / 8);
  const inMemory = () => {
    for (let i = 0; i < batches; ++i) {
      const [from, to, condition] = PAIRS[i % PAIRS.length];
      sink += wasm._TarvikJsConvertCurves(address, n, BATCH_CURVES, from, to, condition);
    }
  };
  single(); singleCopy(); batched(); batchCopy(); inMemory(); // warm up the JIT
  const oneNs = nanosecondsPer(calls, single);
  const oneCopyNs = nanosecondsPer(calls, singleCopy);
  const batchNs = nanosecondsPer(batches * BATCH_CURVES, batched);
  const batchCopyNs = nanosecondsPer(batches * BATCH_CURVES, batchCopy);
  const inMemoryNs = nanosecondsPer(batches * BATCH_CURVES, inMemory);
  wasm._free(address);
  rows.push([n, oneNs, oneCopyNs, oneNs / oneCopyNs, batchNs, batchCopyNs, batchNs / batchCopyNs, inMemoryNs]);
}

console.log(`node ${process.version}, fastest of ${REPETITIONS}; ns per curve`);
console.log("| grid | one curve a call | its copy | ratio | batch of 10000 | its copy | ratio | loop in WebAssembly memory |");
console.log("|---|---|---|---|---|---|---|---|");
for (const [n, one, oneCopy, oneRatio, batched, batchCopy, batchRatio, inMemory] of rows) {
  const f = (x) => x.toFixed(1);
  console.log(`| ${n} | ${f(one)} | ${f(oneCopy)} | ${f(oneRatio)} | ${f(batched)} | ${f(batchCopy)} | ${f(batchRatio)} | ${f(inMemory)} |`);
}
if (Number.isNaN(sink)) console.log("(unreachable: keeps the results alive)");
