// tarvik-standard: converts spectral curves between instrument calibration
// standards, with the TarvikStandard library compiled to WebAssembly.
//
//   import { load } from "tarvik-standard";
//   const ts = await load();
//   const asStandard2 = ts.convert(curve, 1, 2);
import createTarvikWasm from "./dist/tarvik_wasm.mjs";
import { CONDITIONS, SAMPLE_COUNTS, STANDARDS, wrapModule } from "./src/api.js";

export { CONDITIONS, SAMPLE_COUNTS, STANDARDS };

// Each call makes its own module instance with its own memory.
export async function load() {
  return wrapModule(await createTarvikWasm());
}
