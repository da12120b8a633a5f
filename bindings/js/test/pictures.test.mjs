// What convertFile gives the page's pictures: every patch's differences and
// colours (against the --report rows and an sRGB reference), and the
// histogram, which must be the native HTML report's byte for byte.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, test } from "node:test";

import { hexBytes, patchCsv, referenceSrgb } from "./support/patch_files.mjs";
import { tarvik } from "./support/package.mjs";

const ts = await tarvik.load();
const nativeCli = process.env.TARVIK_NATIVE_CLI;
const needsCli = {
  skip: nativeCli ? false : "TARVIK_NATIVE_CLI names no native tarvik-convert (ctest sets it)",
};
const scratch = mkdtempSync(join(tmpdir(), "tarvik-pictures-"));
after(() => rmSync(scratch, { recursive: true, force: true }));

const file = (text) => new TextEncoder().encode(text);
const options = { name: "in.csv", from: 1, to: 2 };

function nativeReport(text, report) {
  writeFileSync(join(scratch, "in.csv"), text);
  const run = spawnSync(nativeCli, ["--from", "1", "--to", "2", "in.csv", "-o", "out.csv", "--report", report],
    { cwd: scratch, encoding: "utf8" });
  assert.equal(run.status, 0, run.stderr);
  return readFileSync(join(scratch, report), "utf8");
}

test("every patch's columns agree with the --report rows and the summary line", () => {
  const { report } = ts.convertFile(file(patchCsv(80)), options);
  const { patches, tables, deltaE } = report;
  assert.equal(patches.count, 80);
  assert.deepEqual(patches.names, deltaE.map((d) => d.patch));
  assert.deepEqual(Array.from(patches.rows), deltaE.map((d) => d.row));
  assert.deepEqual(Array.from(patches.tables), Array(80).fill(0));
  for (const key of ["de76", "de2000"]) {
    assert.deepEqual(Array.from(patches[key], (v) => v.toFixed(4)), deltaE.map((d) => d[key].toFixed(4)), key);
  }
  assert.equal(tables.length, 1);
  const [table] = tables;
  assert.equal(table.summary, report.summaries[0]);
  assert.equal(table.patches, 80);
  assert.equal([table.illuminant, table.observer].join("/"), "D50/2");
  assert.equal(table.histogram.reduce((a, b) => a + b, 0), 80);
  const mean = patches.de2000.reduce((a, b) => a + b, 0) / 80;
  assert.ok(Math.abs(table.mean - mean) < 1e-12, "the mean");
  assert.equal(table.max, Math.max(...patches.de2000));
  assert.match(table.summary, new RegExp(`mean ${table.mean.toFixed(2)}, 95th percentile ${table.p95.toFixed(2)}, max ${table.max.toFixed(2)} over 80 patches`));
});

test("the swatches are the patches' colours in sRGB, clipped and flagged where outside it", () => {
  const { report } = ts.convertFile(file(patchCsv(80)), options);
  const { patches, tables } = report;
  const seen = { inside: 0, outside: 0 };
  for (let i = 0; i < patches.count; ++i) {
    for (const [which, xyz] of [[0, patches.xyzBefore], [1, patches.xyzAfter]]) {
      const { linear, rgb } = referenceSrgb(xyz.subarray(3 * i, 3 * i + 3), tables[0].white);
      const at = 8 * i + 4 * which;
      const got = Array.from(patches.swatches.subarray(at, at + 3));
      assert.ok(got.every((g, c) => Math.abs(g - rgb[c]) <= 1), `patch ${i} ${which}: ${got} against ${rgb}`);
      const margin = Math.min(...linear.map((v) => Math.min(v, 1 - v)));
      if (Math.abs(margin) > 0.01) {
        assert.equal(patches.swatches[at + 3] & 1, margin < 0 ? 1 : 0, `patch ${i} ${which}: ${linear}`);
        seen[margin < 0 ? "outside" : "inside"] += 1;
      }
    }
  }
  assert.ok(seen.inside > 0 && seen.outside > 0, "the fixture has colours inside and outside sRGB");

  // The plot shows the chosen patch's swatches.
  const hex = (at) => `#${Array.from(patches.swatches.subarray(at, at + 3), (b) => b.toString(16).padStart(2, "0")).join("")}`;
  const chosen = ts.convertFile(file(patchCsv(80)), { ...options, patch: 7 }).report.patch;
  assert.match(chosen.plot, new RegExp(`class="swatch before[^"]*" data-colour="${hex(8 * 6)}"`));
  assert.match(chosen.plot, new RegExp(`class="swatch after[^"]*" data-colour="${hex(8 * 6 + 4)}"`));
  assert.deepEqual(hexBytes(hex(8 * 6)), Array.from(patches.swatches.subarray(48, 51)));
});

test("histogramSvg draws what the HTML report draws, and counts the patches above its threshold", needsCli, () => {
  const text = patchCsv(120);
  const { report } = ts.convertFile(file(text), options);
  const page = nativeReport(text, "report.html");
  const drawn = page.slice(page.indexOf('<svg xmlns="http://www.w3.org/2000/svg" class="histogram"'),
    page.indexOf("</svg>", page.indexOf('class="histogram"')) + "</svg>\n".length);
  assert.ok(drawn.length > 100);
  assert.equal(ts.histogramSvg(report.tables[0]), drawn);
  assert.equal(ts.histogramSvg(report.tables[0], 1), drawn);
  for (const [threshold, words] of [[0, "0.00"], [0.25, "0.25"], [0.7, "0.70"], [0.625, "0.625"], [3, "3.00"]]) {
    const svg = ts.histogramSvg(report.tables[0], threshold);
    const above = report.patches.de2000.filter((v) => v > threshold).length;
    assert.match(svg, new RegExp(`data-above="${above}"`), `threshold ${threshold}`);
    assert.match(svg, new RegExp(`threshold ${words}: ${above} of 120 patches above`));
  }
});

test("each table's patches name their table, whose histogram holds them alone", () => {
  // The check reads every table before the first is converted.
  const text = readFileSync(new URL("../../../examples/measurements_380_730.cgats", import.meta.url), "utf8");
  const two = text + text.slice(text.indexOf("NUMBER_OF_FIELDS")).replaceAll("\nA", "\nB");
  const { report } = ts.convertFile(file(two), { name: "two.cgats", from: 1, to: 2 });
  assert.deepEqual(report.tables.map((t) => t.summary), report.summaries);
  assert.deepEqual(Array.from(report.patches.tables), [...Array(6).fill(0), ...Array(6).fill(1)]);
  assert.deepEqual(report.patches.names, ["A", "B"].flatMap((letter) => [1, 2, 3, 4, 5, 6].map((n) => `${letter}${n}`)));
  assert.deepEqual(report.tables.map((t) => t.histogram.reduce((a, b) => a + b, 0)), [6, 6]);
});

test("histogramSvg refuses what is no table or no threshold", () => {
  const { report } = ts.convertFile(file(patchCsv(3)), options);
  for (const table of [undefined, null, {}, { histogram: [1, 2] }]) {
    assert.throws(() => ts.histogramSvg(table), TypeError);
  }
  for (const threshold of [-1, NaN, Infinity]) {
    assert.throws(() => ts.histogramSvg(report.tables[0], threshold), RangeError);
  }
  assert.throws(() => ts.histogramSvg(report.tables[0], "1"), TypeError);
});
