// convertFile() in Node beside the native tarvik-convert on one thread, on
// the same made-up CSV file (spectra only, 380-730 nm), both with the plot
// and the colour-difference report that convertFile always makes. Prints
// rows per second and MB per second for each and their ratio. Not a test:
// run by hand.
//
//   node bench/js/convert_file_bench.mjs [PACKAGE_DIR [TARVIK_CONVERT [ROWS]]]
//   (defaults: build/wasm/bindings/js/package, build/release/cli/tarvik-convert, 100000)
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { pathToFileURL } from "node:url";

const packageDir = resolve(process.argv[2] ?? join("build", "wasm", "bindings", "js", "package"));
const nativeCli = resolve(process.argv[3] ?? join("build", "release", "cli", "tarvik-convert"));
const rows = Number(process.argv[4] ?? 100000);
const REPETITIONS = 5;

const { load } = await import(pathToFileURL(join(packageDir, "index.js")).href);
const ts = await load();

const bands = Array.from({ length: 36 }, (_, i) => 380 + 10 * i);
const lines = [`SampleID,${bands.map((nm) => `${nm}nm`).join(",")}`];
for (let r = 0; r < rows; ++r) {
  const curve = bands.map((nm, i) => (0.05 + 0.9 / (1 + Math.exp(-(nm - 450 - (r % 300)) / 20)) + i * 1e-4).toFixed(4));
  lines.push(`P${r + 1},${curve.join(",")}`);
}
const text = `${lines.join("\n")}\n`;
const scratch = mkdtempSync(join(tmpdir(), "tarvik-file-bench-"));
const input = join(scratch, "bench.csv");
writeFileSync(input, text);
const bytes = new Uint8Array(readFileSync(input));

function best(body) {
  let fastest = Infinity;
  for (let r = 0; r < REPETITIONS; ++r) {
    const start = process.hrtime.bigint();
    body();
    fastest = Math.min(fastest, Number(process.hrtime.bigint() - start) / 1e9);
  }
  return fastest;
}

const options = { name: "bench.csv", from: 1, to: 2 };
const wasmSeconds = best(() => ts.convertFile(bytes, options));
const nativeSeconds = best(() => execFileSync(nativeCli, ["--from", "1", "--to", "2", "--threads", "1",
  input, "-o", join(scratch, "out.csv"), "--plot", join(scratch, "plot.svg"),
  "--report", join(scratch, "report.csv")], { stdio: ["ignore", "ignore", "ignore"] }));
const same = Buffer.from(ts.convertFile(bytes, options).output).equals(readFileSync(join(scratch, "out.csv")));
rmSync(scratch, { recursive: true, force: true });

const megabytes = bytes.length / 1e6;
const line = (name, seconds) =>
  `${name.padEnd(26)} ${(rows / seconds / 1e3).toFixed(1).padStart(8)} k rows/s ${(megabytes / seconds).toFixed(1).padStart(7)} MB/s`;
console.log(`${rows} rows of 36 bands, ${megabytes.toFixed(1)} MB; best of ${REPETITIONS}`);
console.log(line("convertFile (WebAssembly)", wasmSeconds));
console.log(line("tarvik-convert, 1 thread", nativeSeconds));
console.log(`ratio ${(wasmSeconds / nativeSeconds).toFixed(2)} (the native time includes starting the program)` +
  `; outputs ${same ? "identical" : "DIFFER"}`);
