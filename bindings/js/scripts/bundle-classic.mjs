// Makes the page's classic script: the emscripten classic-script module,
// src/facts.js and src/api.js in one function scope, with
// window.TarvikStandard (load() and the facts the page lists) as the only
// global. Browsers run no module script on a file:// page, so the page
// cannot import index.js there.
//
//   node bundle-classic.mjs TARVIK_WASM_CLASSIC.js FACTS.js API.js OUTPUT.js
import { readFileSync, writeFileSync, mkdirSync } from "node:fs";
import { dirname } from "node:path";

const [wasmScript, factsModule, apiModule, output] = process.argv.slice(2);
if (!output) {
  console.error("usage: bundle-classic.mjs TARVIK_WASM_CLASSIC.js FACTS.js API.js OUTPUT.js");
  process.exit(2);
}

// The modules keep to top-level `export const`, `export function` and
// `export class`, and import nothing but each other's names by a relative
// path, which the shared scope provides; anything else would not survive
// this, so it is refused.
function classic(path) {
  const text = readFileSync(path, "utf8")
    .replace(/^import \{[\w\s,]*\} from "\.\/[\w.]+";\n/gm, "")
    .replace(/^export (const|function|class) /gm, "$1 ");
  if (/^\s*(import|export)\b/m.test(text)) {
    console.error(`${path}: only top-level 'export const', 'export function' and 'export class' can be bundled`);
    process.exit(1);
  }
  return text;
}
const classicFacts = classic(factsModule);
const classicApi = classic(apiModule);

const bundle = `// tarvik-standard for classic scripts: TarvikStandard.load() gives what the
// npm package's load() gives. Made by bindings/js/scripts/bundle-classic.mjs.
(function (global) {
"use strict";
${readFileSync(wasmScript, "utf8")}
${classicFacts}
${classicApi}
global.TarvikStandard = Object.freeze({
  load: async () => wrapModule(await createTarvikWasm()),
  SAMPLE_COUNTS,
  STANDARDS,
  CONDITIONS,
  GRID_FIRST_NM,
  GRID_STEP_NM,
  ILLUMINANTS,
  OBSERVERS,
  FILE_OPTIONS,
  FileError,
});
})(typeof self !== "undefined" ? self : globalThis);
`;
mkdirSync(dirname(output), { recursive: true });
writeFileSync(output, bundle);
