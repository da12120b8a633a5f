// Makes the page's classic script: the emscripten classic-script module and
// src/api.js in one function scope, with window.TarvikStandard.load() as the
// only global. Browsers run no module script on a file:// page, so the page
// cannot import index.js there.
//
//   node bundle-classic.mjs TARVIK_WASM_CLASSIC.js API.js OUTPUT.js
import { readFileSync, writeFileSync, mkdirSync } from "node:fs";
import { dirname } from "node:path";

const [wasmScript, apiModule, output] = process.argv.slice(2);
if (!output) {
  console.error("usage: bundle-classic.mjs TARVIK_WASM_CLASSIC.js API.js OUTPUT.js");
  process.exit(2);
}

const api = readFileSync(apiModule, "utf8");
// api.js keeps to top-level `export const`, `export function` and `export class` and imports
// nothing; anything else would not survive this, so it is refused.
const classicApi = api.replace(/^export (const|function|class) /gm, "$1 ");
if (/^\s*(import|export)\b/m.test(classicApi)) {
  console.error(`${apiModule}: only top-level 'export const', 'export function' and 'export class' can be bundled`);
  process.exit(1);
}

const bundle = `// tarvik-standard for classic scripts: TarvikStandard.load() gives what the
// npm package's load() gives. Made by bindings/js/scripts/bundle-classic.mjs.
(function (global) {
"use strict";
${readFileSync(wasmScript, "utf8")}
${classicApi}
global.TarvikStandard = Object.freeze({
  load: async () => wrapModule(await createTarvikWasm()),
  SAMPLE_COUNTS,
  STANDARDS,
  CONDITIONS,
  FileError,
});
})(typeof self !== "undefined" ? self : globalThis);
`;
mkdirSync(dirname(output), { recursive: true });
writeFileSync(output, bundle);
