// convert(): what comes back, what is refused and with which words, and
// which values are wrong types.
import assert from "node:assert/strict";
import { test } from "node:test";

import { bitsOf, sameBits, tarvik } from "./support/package.mjs";

const ts = await tarvik.load();
const curve36 = Float64Array.from({ length: 36 }, (_, i) => 0.2 + 0.01 * i);

test("a curve comes back converted in a new Float64Array; the input is only read", () => {
  const input = curve36.slice();
  const result = ts.convert(input, 1, 2);
  assert.ok(result instanceof Float64Array);
  assert.equal(result.length, 36);
  assert.notEqual(result.buffer, input.buffer);
  assert.ok(sameBits(input, curve36));
  assert.ok(!sameBits(result, input));
  // The README's C host: a flat 31-sample curve from standard 1 to 2.
  const flat = ts.convert(new Float64Array(31).fill(1), 1, 2, 0);
  assert.deepEqual([flat[0], flat[15], flat[30]].map((v) => Number(v.toPrecision(10))),
    [0.996275, 1.000025005, 1.00377498]);
});

test("an array of numbers converts as the same Float64Array does", () => {
  assert.ok(sameBits(ts.convert(Array.from(curve36), 2, 0, 1), ts.convert(curve36, 2, 0, 1)));
});

test("the condition defaults to 0, and options may stand in its place", () => {
  assert.ok(sameBits(ts.convert(curve36, 1, 2), ts.convert(curve36, 1, 2, 0)));
  assert.ok(sameBits(ts.convert(curve36, 1, 2, { bands: 36 }), ts.convert(curve36, 1, 2, 0)));
  assert.ok(!sameBits(ts.convert(curve36, 1, 2, 1), ts.convert(curve36, 1, 2, 0)));
});

test("equal standards copy any length, under any codes", () => {
  for (const length of [0, 1, 7, 36, 1000]) {
    const input = Float64Array.from({ length }, (_, i) => i / 3);
    assert.ok(sameBits(ts.convert(input, 1, 1), input), `length ${length}`);
    assert.ok(sameBits(ts.convert(input, 5, 5, 9), input), `length ${length}, unknown codes`);
  }
  const signedZero = ts.convert(new Float64Array([-0]), 2, 2);
  assert.equal(bitsOf(signedZero[0]), 0x8000000000000000n);
});

test("batches: several curves back to back, one call", () => {
  const batch = new Float64Array(36 * 1000);
  for (let i = 0; i < batch.length; ++i) batch[i] = Math.sin(i) + 1;
  const converted = ts.convert(batch, 0, 2, 1, { bands: 36 });
  assert.equal(converted.length, batch.length);
  for (const index of [0, 1, 499, 999]) {
    const one = batch.subarray(index * 36, (index + 1) * 36);
    assert.ok(sameBits(converted.subarray(index * 36, (index + 1) * 36), ts.convert(one, 0, 2, 1)));
  }
  // Large enough to grow the module's memory past its first views.
  const large = new Float64Array(40 * 200000).fill(0.5);
  const largeConverted = ts.convert(large, 1, 0, 0, { bands: 40 });
  assert.ok(sameBits(largeConverted.subarray(-40), ts.convert(large.subarray(0, 40), 1, 0, 0)));
  assert.ok(sameBits(ts.convert(curve36, 1, 2), ts.convert(curve36.slice(), 1, 2)), "after growing");
});

test("an empty batch is empty, but a refused request stays refused", () => {
  assert.equal(ts.convert(new Float64Array(0), 1, 2, 0, { bands: 36 }).length, 0);
  assert.equal(ts.convert([], 1, 1).length, 0);
  assert.throws(() => ts.convert(new Float64Array(0), 1, 2, 0, { bands: 30 }),
    { name: "RangeError", message: /30 samples/ });
  assert.throws(() => ts.convert(new Float64Array(0), 1, 2, 5, { bands: 36 }),
    { name: "RangeError", message: /condition 5/ });
});

test("refusals throw RangeError naming the length, or the standard pair and condition", () => {
  const length = (n) =>
    `a curve of ${n} samples is not supported: conversions take 31, 36 or 40`;
  const pair = (from, to, condition) =>
    `no conversion from standard ${from} to standard ${to} under condition ${condition}`;
  const cases = [
    [() => ts.convert(new Float64Array(30), 1, 2), length(30)],
    [() => ts.convert([], 1, 2), length(0)],
    [() => ts.convert(new Float64Array(72), 1, 2, 0, { bands: 72 }), length(72)],
    [() => ts.convert(curve36, 1, 2, 2), pair(1, 2, 2)],
    [() => ts.convert(curve36, 3, 0), pair(3, 0, 0)],
    [() => ts.convert(curve36, -1, 2, 1), pair(-1, 2, 1)],
    [() => ts.convert(curve36, 2 ** 31, 2), "fromStandard 2147483648 does not fit a 32-bit code"],
    [() => ts.convert(curve36, 1, 2, -(2 ** 31) - 1),
      "condition -2147483649 does not fit a 32-bit code"],
    [() => ts.convert(new Float64Array(70), 1, 2, 0, { bands: 36 }),
      "a batch of 70 samples is not a whole number of curves of 36 samples"],
    [() => ts.convert(curve36, 1, 2, 0, { bands: 0 }), "bands 0 is not a curve length"],
  ];
  for (const [run, message] of cases) {
    assert.throws(run, (error) => error instanceof RangeError && error.message === message, message);
  }
});

test("wrong types throw TypeError", () => {
  const cases = [
    [() => ts.convert("0.5,0.6", 1, 2), /a curve must be a Float64Array or an array of numbers, not string/],
    [() => ts.convert(new Float32Array(36), 1, 2), /not a Float32Array/],
    [() => ts.convert(null, 1, 2), /not null/],
    [() => ts.convert([0.5, "0.6"], 1, 1), /sample 1 is string/],
    [() => ts.convert([0.5, null], 1, 1), /sample 1 is null/],
    [() => ts.convert([0.5, 1n], 1, 1), /sample 1 is bigint/],
    [() => ts.convert(curve36, "1", 2), /fromStandard must be an integer, not string/],
    [() => ts.convert(curve36, 1, 2.5), /toStandard must be an integer, not the number 2.5/],
    [() => ts.convert(curve36, 1, 2, NaN), /condition must be an integer, not the number NaN/],
    [() => ts.convert(curve36, 1, 2, 0, { bands: "36" }), /bands must be an integer/],
    [() => ts.convert(curve36, 1, 2, 0, 36), /options must be an object/],
    [() => ts.convert(curve36, 1, 2, { bands: 36 }, {}), /condition must be an integer, not an Object/],
  ];
  for (const [run, message] of cases) assert.throws(run, { name: "TypeError", message });
});

test("instances are independent; the codes are listed", async () => {
  const other = await tarvik.load();
  assert.ok(sameBits(other.convert(curve36, 1, 2), ts.convert(curve36, 1, 2)));
  assert.deepEqual(tarvik.SAMPLE_COUNTS, [31, 36, 40]);
  assert.deepEqual(ts.STANDARDS, [0, 1, 2]);
  assert.deepEqual(ts.CONDITIONS, [0, 1]);
});
