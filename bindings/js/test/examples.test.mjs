// The examples the docs quote, run as a user runs them: from a directory
// where `tarvik-standard` resolves to the package under test.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { copyFileSync, mkdirSync, mkdtempSync, rmSync, symlinkSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const packageDir = process.env.TARVIK_JS_PACKAGE ?? resolve(here, "..");

function runExample(name) {
  const work = mkdtempSync(join(tmpdir(), "tarvik-js-example-"));
  try {
    mkdirSync(join(work, "node_modules"));
    symlinkSync(packageDir, join(work, "node_modules", "tarvik-standard"), "dir");
    copyFileSync(join(here, "..", "examples", name), join(work, name));
    // Run from the repository's root, as the docs run them: its examples/ there.
    symlinkSync(resolve(here, "..", "..", "..", "examples"), join(work, "examples"), "dir");
    return execFileSync(process.execPath, [join(work, name)], { cwd: work, encoding: "utf8" });
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
}

test("convert_curve.mjs converts, shows a refusal and converts a batch", () => {
  const lines = runExample("convert_curve.mjs").trim().split("\n");
  assert.match(lines[0], /^550 nm: 0\.370000 -> 0\.\d{6}$/);
  assert.match(lines[1], /^refused: .*30/);
  assert.equal(lines[2], "batch: 1000 curves");
});

test("convert_file.mjs converts a shipped file and shows a refusal in convertFile's terms", () => {
  const lines = runExample("convert_file.mjs").trim().split("\n");
  assert.equal(lines[0], "CGATS.17");
  assert.match(lines[1], /^measurements_380_730\.cgats: DE2000 original vs converted spectra \(D50\/2\)/);
  assert.match(lines[2], /^6 rows; patch A1: Delta E 2000 \d\.\d\d$/);
  assert.match(lines[3], /^measurements_380_730\.cgats:21: .*they agree with illuminant: "D50", observer: 2; .*keepColorimetry: true$/);
});

test("compare_files.mjs compares the shipped files of one chart, before and after converting B", () => {
  const lines = runExample("compare_files.mjs").trim().split("\n");
  assert.match(lines[0], /^DE2000 instrument_a\.cgats vs instrument_b\.cgats \(D50\/2, 380-730 nm\): mean /);
  assert.match(lines[1], /^after converting instrument_b\.cgats from standard 1 to 0 \(condition 0\): /);
  assert.equal(lines[2], "the files agree within DE2000 1");
  assert.match(lines[3], /^worst before: \d\.\d\d, after: \d\.\d\d; agrees: true$/);
  assert.match(lines[4], /^patch,data_row_a,data_row_b,DE76,DE2000,spectral_rms,spectral_max,DE76_converted,/);
});
