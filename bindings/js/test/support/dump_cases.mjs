// The calls of tests/cross/dump_cases.c, made through the package's
// convert() and written in the same text, so the dump compares byte for
// byte with the native build's. A refused call (RangeError) prints the
// sentinel the C host leaves in its untouched output.
import { bitsOf, fromBits } from "./package.mjs";

const MAX_SAMPLES = 48;
const SENTINEL = " 5a5a5a5a5a5a5a5a";
const GRIDS = [31, 36, 40];
const MASK64 = (1n << 64n) - 1n;

const SPECIAL_BITS = [
  0x0000000000000000n, 0x8000000000000000n, 0x0000000000000001n, 0x800fffffffffffffn,
  0x0010000000000000n, 0x7fefffffffffffffn, 0xffefffffffffffffn, 0x7ff0000000000000n,
  0x3ff0000000000001n, 0x3fefffffffffffffn, 0x7e37e43c8800759cn, 0x01a56e1fc2f8f359n,
  0xfff0000000000000n, 0x3fb999999999999an, 0xbfe0000000000000n, 0x4059000000000000n,
  0x3c9cd2b297d889bcn,
];

// The C host's kinds of input, in its order: each curve's seed takes the index.
export const KINDS = ["flat", "impulse", "random", "special", "tiny"];

// splitmix64, as the C host draws it.
function randomSource(seed) {
  let state = BigInt(seed);
  return () => {
    state = (state + 0x9e3779b97f4a7c15n) & MASK64;
    let z = state;
    z = ((z ^ (z >> 30n)) * 0xbf58476d1ce4e5b9n) & MASK64;
    z = ((z ^ (z >> 27n)) * 0x94d049bb133111ebn) & MASK64;
    return z ^ (z >> 31n);
  };
}

export function makeInput(kind, n, seed) {
  const next = randomSource(seed);
  const curve = new Float64Array(n);
  for (let i = 0; i < n; ++i) {
    switch (kind) {
      case "flat": curve[i] = 1.0; break;
      case "impulse": curve[i] = i === Math.trunc(n / 2) ? 1.0 : 0.0; break;
      case "random": curve[i] = Number(next() >> 11n) * 2 ** -52 - 0.5; break;
      case "special": curve[i] = fromBits(SPECIAL_BITS[i % SPECIAL_BITS.length]); break;
      case "tiny": curve[i] = Number(next() >> 40n) * 2 ** -1074; break;
    }
  }
  return curve;
}

function samplesText(curve) {
  let text = "";
  for (const value of curve) {
    text += Number.isNaN(value) ? " nan" : " " + bitsOf(value).toString(16).padStart(16, "0");
  }
  return text + "\n";
}

function call(ts, source, n, from, to, condition) {
  try {
    return { status: 1, samples: samplesText(ts.convert(source.subarray(0, n), from, to, condition)) };
  } catch (error) {
    if (!(error instanceof RangeError)) throw error;
    const shown = n > 0 && n <= MAX_SAMPLES ? n : 0;
    return { status: 0, samples: SENTINEL.repeat(shown) + "\n" };
  }
}

function callLine(ts, label, source, n, from, to, condition) {
  const { status, samples } = call(ts, source, n, from, to, condition);
  return `${label} n=${n} from=${from} to=${to} cond=${condition} status=${status}:${samples}`;
}

// The C host's edge calls with a negative count, which no JavaScript array
// can have; the comparison leaves them out of the native dump.
export const NEGATIVE_COUNT_LINE = /^edge n=-\d+ /;

export function dumpThroughPackage(ts) {
  let text = "";
  for (const n of GRIDS) {
    KINDS.forEach((kind, index) => {
      const draws = kind === "random" ? 3 : 1;
      for (let draw = 0; draw < draws; ++draw) {
        const source = makeInput(kind, n, n * 100 + index * 10 + draw);
        text += `input ${kind} n=${n}:${samplesText(source)}`;
        for (let from = 0; from <= 2; ++from) {
          for (let to = 0; to <= 2; ++to) {
            for (let condition = 0; condition <= 1; ++condition) {
              text += callLine(ts, kind, source, n, from, to, condition);
            }
          }
        }
      }
    });
    const source = makeInput("random", n, n);
    text += callLine(ts, "random in-place", source, n, 1, 2, 0);
    text += callLine(ts, "random in-place", source, n, 2, 0, 1);
  }
  const source = makeInput("random", MAX_SAMPLES, 7);
  const edges = [
    [30, 1, 2, 0], [41, 1, 2, 0], [36, 1, 2, 2], [36, 1, 2, -1], [36, 3, 0, 0],
    [36, -1, 2, 0], [0, 1, 2, 0], [7, 5, 5, 9], [0, 1, 1, 0], [41, 0, 0, 1], [1, -7, -7, 1],
  ];
  for (const [n, from, to, condition] of edges) {
    text += callLine(ts, "edge", source, n, from, to, condition);
  }
  return text;
}
