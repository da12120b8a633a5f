// compareFiles() against the native tarvik-compare (beside TARVIK_NATIVE_CLI,
// set by ctest): the CSV report, the summary and the verdict byte for byte
// over the case table the program's and Python's tests read too
// (bindings/compare_cases.json); then what the numbers and statistics say
// together, the option table the module reads, and the refusals.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { basename, dirname, join } from "node:path";
import { after, test } from "node:test";

import { tarvik } from "./support/package.mjs";

const ts = await tarvik.load();
const nativeCompare = process.env.TARVIK_NATIVE_CLI && join(dirname(process.env.TARVIK_NATIVE_CLI), "tarvik-compare");
const examples = new URL("../../../examples/", import.meta.url).pathname;
const cases = JSON.parse(readFileSync(new URL("../../compare_cases.json", import.meta.url), "utf8"));
const scratch = mkdtempSync(join(tmpdir(), "tarvik-compare-files-"));
after(() => rmSync(scratch, { recursive: true, force: true }));
const needsCli = {
  skip: nativeCompare ? false : "TARVIK_NATIVE_CLI names no native build (ctest sets it)",
};

const bytesOf = (name) => new Uint8Array(cases.texts[name] !== undefined
  ? Buffer.from(cases.texts[name], "latin1") : readFileSync(join(examples, name)));
const exampleA = bytesOf("compare/instrument_a.cgats");
const exampleB = bytesOf("compare/instrument_b.cgats");

// The program's arguments for compareFiles' options, by the module's option table.
function cliArguments(options) {
  return Object.entries(options).flatMap(([name, value]) => {
    const option = ts.COMPARE_OPTIONS.find((o) => o.name === name);
    assert.ok(option, `the compare option table has no option ${name}`);
    return [option.option, String(value)];
  });
}

test("every case's report, summary and verdict are tarvik-compare's byte for byte", needsCli, () => {
  assert.ok(existsSync(nativeCompare), `no tarvik-compare at ${nativeCompare}: build the release preset first`);
  assert.ok(cases.cases.length >= 8);
  for (const [a, b, options] of cases.cases) {
    const what = `${a} ${b} ${JSON.stringify(options)}`;
    const [nameA, nameB] = [basename(a), basename(b)];
    writeFileSync(join(scratch, nameA), bytesOf(a));
    writeFileSync(join(scratch, nameB), bytesOf(b));
    const run = spawnSync(nativeCompare, [...cliArguments(options), "--report", "native.csv", nameA, nameB],
      { cwd: scratch, encoding: "utf8" });
    assert.ok(run.status === 0 || run.status === 1, `${what}: ${run.stderr}`);
    const result = ts.compareFiles(bytesOf(a), bytesOf(b), { ...options, nameA, nameB });
    assert.equal(result.csv, readFileSync(join(scratch, "native.csv"), "utf8"), `${what}: the report`);
    assert.equal(result.summary, run.stderr, `${what}: the summary`);
    assert.equal(result.agrees, run.status === 0, `${what}: the verdict`);
    assert.deepEqual(result.warnings, run.stderr.split("\n").filter((l) => l.startsWith("warning: "))
      .map((l) => l.slice("warning: ".length)), `${what}: the warnings`);
  }
});

test("the HTML report is tarvik-compare's byte for byte", needsCli, () => {
  const [a, b] = ["instrument_a.cgats", "instrument_b.cgats"];
  writeFileSync(join(scratch, a), exampleA);
  writeFileSync(join(scratch, b), exampleB);
  const written = 1767225600;
  for (const options of [{}, { convert: "B", from: 1, to: 0 }]) {
    const run = spawnSync(nativeCompare, [...cliArguments(options), "--report", "native.html", a, b],
      { cwd: scratch, encoding: "utf8", env: { ...process.env, SOURCE_DATE_EPOCH: String(written) } });
    assert.ok(run.status === 0 || run.status === 1, run.stderr);
    const result = ts.compareFiles(exampleA, exampleB, { ...options, nameA: a, nameB: b, written });
    assert.equal(result.html, readFileSync(join(scratch, "native.html"), "utf8"), JSON.stringify(options));
    const without = ts.compareFiles(exampleA, exampleB, { ...options, nameA: a, nameB: b, html: false });
    assert.equal(without.html, null);
    assert.equal(without.csv, result.csv);
  }
});

// Nearest rank, as the summary takes it.
const rank = (sorted, fraction) => sorted[Math.max(Math.ceil(fraction * sorted.length), 1) - 1];

test("the patches' numbers are the report's unrounded, and the statistics theirs", () => {
  const result = ts.compareFiles(exampleA, exampleB, { convert: "B", from: 1, to: 0, tolerance: 0.5 });
  const { patches } = result;
  assert.equal(patches.count, 6);
  assert.deepEqual(patches.names, ["A1", "A2", "A3", "A4", "A5", "A6"]);
  assert.deepEqual([...patches.rowsB], [4, 5, 6, 1, 2, 3]);
  const rows = result.csv.trim().split("\n").slice(1).map((line) => line.split(","));
  for (let i = 0; i < patches.count; ++i) {
    const set = [patches.before, patches.after].flatMap((p) => [p.de76, p.de2000, p.rms, p.max]);
    set.forEach((column, k) => {
      assert.equal(column[i].toFixed(k % 4 < 2 ? 4 : 6), rows[i][3 + k], `patch ${i}, column ${k}`);
    });
  }
  for (const [statistics, values] of [[result.before, patches.before.de2000], [result.after, patches.after.de2000]]) {
    const sorted = [...values].sort((x, y) => x - y);
    assert.equal(statistics.patches, 6);
    assert.equal(statistics.max, sorted.at(-1));
    assert.equal(statistics.median, rank(sorted, 0.5));
    assert.equal(statistics.p95, rank(sorted, 0.95));
    assert.ok(Math.abs(statistics.mean - sorted.reduce((s, v) => s + v, 0) / 6) < 1e-12);
    assert.equal(statistics.exceeding, sorted.filter((v) => v > 0.5).length);
    assert.equal(statistics.histogram.reduce((s, v) => s + v, 0), 6);
  }
  assert.ok(result.after.mean < result.before.mean, "converting B brings the instruments together");
  assert.deepEqual(result.conversion, { file: "B", from: 1, to: 0, condition: 0 });
  assert.equal(result.agrees, result.after.exceeding === 0);
  assert.deepEqual([result.illuminant, result.observer, result.firstNm, result.lastNm], ["D50", "2", 380, 730]);
  // Its histograms drawn as the converter's report draws them, the tolerance counted.
  const svg = ts.histogramSvg(result.after, result.tolerance);
  assert.match(svg, new RegExp(`data-above="${result.after.exceeding}"`));
  assert.match(svg, /ΔE2000 of 6 patches, A vs B, B converted/);

  const same = ts.compareFiles(exampleA, exampleA);
  assert.deepEqual(new Set(same.patches.before.de2000), new Set([0]));
  assert.equal(same.after, null);
  assert.equal(same.patches.after, null);
  assert.equal(same.agrees, true);
});

test("the options are the compare option table's, and the declarations name each", () => {
  const names = ts.COMPARE_OPTIONS.map((o) => o.name);
  assert.deepEqual(names, ["match", "convert", "from", "to", "condition", "illuminant", "observer",
    "spectralScale", "grid", "tolerance"]);
  for (const option of ts.COMPARE_OPTIONS) assert.match(option.option, /^--[a-z-]+$/);
  const declarations = readFileSync(new URL("../index.d.ts", import.meta.url), "utf8");
  const body = /export interface CompareFilesOptions \{([\s\S]*?)\n\}/.exec(declarations)[1];
  const declared = [...body.matchAll(/^  (\w+)\?:/gm)].map((m) => m[1]);
  assert.deepEqual(declared.filter((n) => !["nameA", "nameB", "written", "html"].includes(n)).sort(), [...names].sort());
});

test("refusals: the files' faults, options that name nothing, and values of the wrong type", () => {
  const csv = bytesOf("measurements_400_700.csv");
  assert.throws(() => ts.compareFiles(exampleA, csv), (e) => e instanceof tarvik.FileError && /only in/.test(e.message));
  for (const [options, words] of [
    [{ match: "near" }, "match takes id, common or row, not 'near'"],
    [{ tolerance: -1 }, "tolerance takes a DE2000 of 0 or more, not '-1'"],
    [{ tolerance: NaN }, "tolerance takes a DE2000 of 0 or more, not 'NaN'"],
    [{ grid: 5 }, "grid takes 10, not '5'"],
    [{ convert: "C", to: 1 }, "convert takes A or B, not 'C'"],
    [{ convert: "A" }, "convert needs to, the standard to convert to"],
    [{ to: 1 }, 'from and to convert a file only with convert "A" or "B"'],
    [{ convert: "A", from: 0, to: 9 }, "no conversion from standard 0 to standard 9 under condition 0"],
    [{ illuminant: "D5" }, /^illuminant takes A, C, D50/],
  ]) {
    assert.throws(() => ts.compareFiles(exampleA, exampleB, options),
      (e) => e instanceof RangeError && (typeof words === "string" ? e.message === words : words.test(e.message)),
      JSON.stringify(options));
  }
  // B records no standard: the converter's own words, as convertFile's TypeError, the page's naming its control.
  assert.throws(() => ts.compareFiles(exampleA, exampleB, { convert: "B", to: 0 }),
    (e) => e instanceof TypeError && /so from: is needed/.test(e.message) && /"Measured under standard" is needed/.test(e.pageMessage));
  assert.throws(() => ts.compareFiles("a", exampleB), /file A's bytes must be a Uint8Array, not string/);
  assert.throws(() => ts.compareFiles(exampleA, null), /file B's bytes must be a Uint8Array, not null/);
  assert.throws(() => ts.compareFiles(exampleA, exampleB, { grid: true }), TypeError);
  assert.throws(() => ts.compareFiles(exampleA, exampleB, null), TypeError);
  assert.throws(() => ts.compareFiles(exampleA, exampleB, { written: "today" }), TypeError);
  assert.throws(() => ts.compareFiles(exampleA, exampleB, { written: 1.5 }), TypeError);
  assert.throws(() => ts.compareFiles(exampleA, exampleB, { html: "no" }), TypeError);
  assert.throws(() => ts.compareFiles(exampleA, exampleB, { nameA: "a\0b" }), RangeError);
  // Nothing of a refused call stays behind: the instance compares again.
  assert.equal(ts.compareFiles(exampleA, exampleB).patches.count, 6);
});
