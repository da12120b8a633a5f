// tarvik-standard: converts spectral curves between instrument calibration
// standards, with the TarvikStandard library compiled to WebAssembly.
//
//   import { load } from "tarvik-standard";
//   const ts = await load();
//   const asStandard2 = ts.convert(curve, 1, 2);
// "#wasm" is the module for Node and browsers, or under a bundler's
// "browser" condition the one without Node's start-up (package.json).
import createTarvikWasm from "#wasm";
import { FileError, wrapModule } from "./src/api.js";
import { CONDITIONS, SAMPLE_COUNTS, STANDARDS } from "./src/facts.js";

export { CONDITIONS, FileError, SAMPLE_COUNTS, STANDARDS };

// Each call makes its own module instance with its own memory.
export async function load() {
  return wrapModule(await createTarvikWasm());
}
