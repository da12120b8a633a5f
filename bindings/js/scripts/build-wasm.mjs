// npm's prepack step: builds the WebAssembly module with the project's wasm
// preset and puts it where index.js imports it from. Its output goes to
// standard error, so that `npm pack` still prints only the tarball's name.
import { execFileSync } from "node:child_process";
import { copyFileSync, mkdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const packageDir = join(dirname(fileURLToPath(import.meta.url)), "..");
const root = join(packageDir, "..", "..");
const run = (...args) =>
  execFileSync("cmake", args, { cwd: root, stdio: ["ignore", process.stderr, process.stderr] });

run("--preset", "wasm");
run("--build", "--preset", "wasm", "--target", "tarvik_js_package");
mkdirSync(join(packageDir, "dist"), { recursive: true });
for (const module of ["tarvik_wasm.mjs", "tarvik_wasm_web.mjs"]) {
  copyFileSync(join(root, "build", "wasm", "bindings", "js", "package", "dist", module),
    join(packageDir, "dist", module));
}
