// The package's outputs against the native build's, bit for bit: every
// conversion and grid of the cross-build dump host (tests/cross), as the
// Windows and aarch64 checks compare theirs.
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { test } from "node:test";

import { KINDS, NEGATIVE_COUNT_LINE, dumpThroughPackage, makeInput } from "./support/dump_cases.mjs";
import { sameBits, tarvik } from "./support/package.mjs";

const nativeDump = process.env.TARVIK_NATIVE_DUMP;

test("the dump through the package equals the native build's byte for byte", {
  skip: nativeDump ? false : "TARVIK_NATIVE_DUMP names no native dump (ctest sets it)",
}, async () => {
  assert.ok(existsSync(nativeDump),
    `no native dump at ${nativeDump}: run the release build's dump_host test first ` +
      "(cmake --workflow --preset test)");
  const nativeLines = readFileSync(nativeDump, "utf8").split(/(?<=\n)/);
  const comparable = nativeLines.filter((line) => !NEGATIVE_COUNT_LINE.test(line));
  assert.equal(nativeLines.length - comparable.length, 2, "the dump's negative-count calls");

  const ours = dumpThroughPackage(await tarvik.load()).split(/(?<=\n)/);
  assert.equal(ours.length, comparable.length);
  ours.forEach((line, index) => assert.equal(line, comparable[index], `dump line ${index + 1}`));
});

test("a batch converts every curve as one call per curve does", async () => {
  const ts = await tarvik.load();
  for (const n of [31, 36, 40]) {
    const curves = KINDS.map((kind, index) =>
      makeInput(kind, n, n * 100 + index * 10));
    const batch = new Float64Array(curves.length * n);
    curves.forEach((curve, index) => batch.set(curve, index * n));
    for (const [from, to, condition] of [[1, 2, 0], [2, 0, 1], [0, 1, 0], [2, 2, 1]]) {
      const converted = ts.convert(batch, from, to, condition, { bands: n });
      curves.forEach((curve, index) => {
        assert.ok(sameBits(converted.subarray(index * n, (index + 1) * n),
          ts.convert(curve, from, to, condition)), `n=${n} ${from}->${to}/${condition} curve ${index}`);
      });
    }
  }
});
