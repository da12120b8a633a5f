// The WebAssembly build's floating-point to_chars and from_chars (src/compat,
// for emscripten's libc++ 13), through test/compat/charconv_check.cpp: its
// edge cases as libstdc++ (the native build's) gives them, and random values
// against JavaScript's own shortest digits and correctly rounded parsing.
// ctest sets TARVIK_CHARCONV_CHECK to the built program.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { test } from "node:test";

import { bitsOf, fromBits } from "./support/package.mjs";

const program = process.env.TARVIK_CHARCONV_CHECK;
const lines = program ? execFileSync(process.execPath, [program], { encoding: "utf8", maxBuffer: 64 << 20 }).trimEnd().split("\n") : [];
const skip = { skip: program ? false : "TARVIK_CHARCONV_CHECK names no program (ctest sets it)" };

// Printed by the same program built natively with g++ 12 (libstdc++).
const LIBSTDCXX = `
F 1e-400 range 6 4045000000000000
F 4e-320 ok 6 0000000000001fa0
F 1e400 range 5 4045000000000000
F -1e400 range 6 4045000000000000
F inf ok 3 7ff0000000000000
F -Infinity ok 9 fff0000000000000
F nan ok 3 0000000000000001
F 0x1p3 ok 1 0000000000000000
F +1 invalid 0 4045000000000000
F 1e ok 1 3ff0000000000000
F 1e+ ok 1 3ff0000000000000
F 1. ok 2 3ff0000000000000
F . invalid 0 4045000000000000
F -.5e3x ok 5 c07f400000000000
F 2.4703282292062328e-324 ok 23 0000000000000001
F 2.4703282292062327e-324 range 23 4045000000000000
F 00012 ok 5 4028000000000000
F -0 ok 2 8000000000000000
F infinit ok 3 7ff0000000000000
F 1.5E+3 ok 6 4097700000000000
F 12,5 ok 2 4028000000000000
T 0000000000000000 0 0.000 0.0000e+00
T 8000000000000000 -0 -0.000 -0.0000e+00
T 7ff0000000000000 inf inf inf
T fff0000000000000 -inf -inf -inf
T 7ff8000000000000 nan nan nan
T 4480f0cf064dd592 1e+22 10000000000000000000000.000 1.0000e+22
T 441ac53a7e04bcda 123456789012345683968 123456789012345683968.000 1.2346e+20
T 4350000000000000 18014398509481984 18014398509481984.000 1.8014e+16
T 437b69b4ba630f35 123456789012345680 123456789012345680.000 1.2346e+17
T 444b1ae4d6e2ef50 1e+21 1000000000000000000000.000 1.0000e+21
T 4341c37937e08000 1e+16 10000000000000000.000 1.0000e+16
T 430c6bf526340000 1e+15 1000000000000000.000 1.0000e+15
T 40fe240000000000 123456 123456.000 1.2346e+05
T 3ee4f8b588e368f1 1e-05 0.000 1.0000e-05
T 3e8421f5f40d8376 1.5e-07 0.000 1.5000e-07
T 3f50624dd2f1a9fc 0.001 0.001 1.0000e-03
T 0000000000000001 5e-324 0.000 4.9407e-324
T 40f86a0000000000 1e+05 100000.000 1.0000e+05
T 412e848000000000 1e+06 1000000.000 1.0000e+06
T 3fc0000000000000 0.125 0.125 1.2500e-01
T 43e56a95319d63e1 12345678901234567168 12345678901234567168.000 1.2346e+19
`.trim().split("\n");

// std::to_chars's shortest form from JavaScript's shortest digits: fixed
// unless the exponent form is strictly shorter; an integer of 2^53 or more
// in fixed form with its own digits.
function shortestText(value) {
  const sign = value < 0 || Object.is(value, -0) ? "-" : "";
  const magnitude = Math.abs(value);
  if (magnitude === 0) return `${sign}0`;
  const [mantissa, exponentText] = magnitude.toExponential().split("e");
  const digits = mantissa.replace(".", "");
  const count = digits.length;
  const exponent = Number(exponentText) - (count - 1);  // of the last digit
  const point = count + exponent;
  const fixedLength = exponent >= 0 ? count + exponent : point > 0 ? count + 1 : 2 - point + count;
  const scientific = Number(exponentText);
  const scientificLength = count + (count > 1 ? 1 : 0) + 2 + (Math.abs(scientific) >= 100 ? 3 : 2);
  if (fixedLength <= scientificLength) {
    if (exponent >= 0) {
      return sign + (magnitude < 2 ** 53 ? digits + "0".repeat(exponent) : BigInt(magnitude).toString());
    }
    if (point > 0) return `${sign}${digits.slice(0, point)}.${digits.slice(point)}`;
    return `${sign}0.${"0".repeat(-point)}${digits}`;
  }
  const exponentDigits = String(Math.abs(scientific)).padStart(2, "0");
  return `${sign}${digits[0]}${count > 1 ? `.${digits.slice(1)}` : ""}e${scientific < 0 ? "-" : "+"}${exponentDigits}`;
}

const hexBits = (value) => bitsOf(value).toString(16).padStart(16, "0");
const fromHex = (hex) => fromBits(BigInt(`0x${hex}`));

test("edge cases give libstdc++'s text, verdicts and values", skip, () => {
  assert.deepEqual(lines.slice(0, LIBSTDCXX.length), LIBSTDCXX);
});

test("random values: libstdc++'s shortest form, and text parsed as JavaScript rounds it", skip, () => {
  const random = lines.slice(LIBSTDCXX.length);
  assert.ok(random.length > 50000, `${random.length} lines`);
  for (const line of random) {
    const [kind, first, second, used, bits] = line.split(" ");
    if (kind === "T") {
      assert.equal(second, shortestText(fromHex(first)), line);
    } else {
      assert.deepEqual([second, Number(used), bits], ["ok", first.length, hexBits(Number(first))], line);
    }
  }
});
