// compareFiles() in Node beside the native tarvik-compare, on the same two
// made-up CSV files of one chart (spectra only, 380-730 nm, B a little off
// A), without and with B converted first, the CSV report alone (html:
// false), rounds interleaved. Prints each
// one's fastest round and the WebAssembly's ratio to the native. Not a test:
// run by hand.
//
//   node bench/js/compare_files_bench.mjs [PACKAGE_DIR [TARVIK_COMPARE [PATCHES]]]
//   (defaults: build/wasm/bindings/js/package, build/release/cli/tarvik-compare, 100000)
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { pathToFileURL } from "node:url";

const packageDir = resolve(process.argv[2] ?? join("build", "wasm", "bindings", "js", "package"));
const nativeCompare = resolve(process.argv[3] ?? join("build", "release", "cli", "tarvik-compare"));
const patches = Number(process.argv[4] ?? 100000);
const ROUNDS = 5;

const { load } = await import(pathToFileURL(join(packageDir, "index.js")).href);
const ts = await load();

const bands = Array.from({ length: 36 }, (_, i) => 380 + 10 * i);
function file(offset) {
  const lines = [`SampleID,${bands.map((nm) => `${nm}nm`).join(",")}`];
  for (let p = 0; p < patches; ++p) {
    const curve = bands.map((nm, i) =>
      (0.05 + 0.9 / (1 + Math.exp(-(nm - 450 - (p % 300)) / 20)) + i * 1e-4 + offset * ((p * 7 + i) % 5)).toFixed(4));
    lines.push(`P${p + 1},${curve.join(",")}`);
  }
  return `${lines.join("\n")}\n`;
}
const scratch = mkdtempSync(join(tmpdir(), "tarvik-compare-bench-"));
const [pathA, pathB] = [join(scratch, "a.csv"), join(scratch, "b.csv")];
writeFileSync(pathA, file(0));
writeFileSync(pathB, file(0.0005));
const [a, b] = [new Uint8Array(readFileSync(pathA)), new Uint8Array(readFileSync(pathB))];

const runs = [
  ["compareFiles (WebAssembly)", { html: false }, null],
  ["tarvik-compare", null, []],
  ["compareFiles, B converted", { convert: "B", from: 1, to: 2, html: false }, null],
  ["tarvik-compare, B converted", null, ["--convert", "B", "--from", "1", "--to", "2"]],
];
const fastest = runs.map(() => Infinity);
for (let round = 0; round < ROUNDS; ++round) {
  runs.forEach(([, options, args], i) => {
    const start = process.hrtime.bigint();
    if (options) ts.compareFiles(a, b, options);
    else execFileSync(nativeCompare, [...args, "--report", join(scratch, "r.csv"), pathA, pathB], { stdio: "ignore" });
    fastest[i] = Math.min(fastest[i], Number(process.hrtime.bigint() - start) / 1e9);
  });
}
const same = ts.compareFiles(a, b).csv === (execFileSync(nativeCompare, ["--report", join(scratch, "r.csv"), pathA, pathB],
  { stdio: "ignore" }), readFileSync(join(scratch, "r.csv"), "utf8"));
rmSync(scratch, { recursive: true, force: true });

console.log(`two files of ${patches} patches, 36 bands, ${((a.length + b.length) / 1e6).toFixed(1)} MB; best of ${ROUNDS} interleaved rounds`);
runs.forEach(([name], i) => console.log(`${name.padEnd(30)} ${fastest[i].toFixed(3).padStart(7)} s`));
console.log(`ratios ${(fastest[0] / fastest[1]).toFixed(2)} and ${(fastest[2] / fastest[3]).toFixed(2)}` +
  ` (the native times include starting the program); reports ${same ? "identical" : "DIFFER"}`);
