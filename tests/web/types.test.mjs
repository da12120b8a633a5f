// The package's TypeScript declarations, as a TypeScript host sees them:
// tsc (from the lockfile) checks types/consumer.ts against index.d.ts under
// --strict. ctest sets TARVIK_JS_PACKAGE and TARVIK_WEB_NODE_MODULES.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";

test("index.d.ts types a TypeScript host, and refuses what it must", () => {
  const tsc = join(process.env.TARVIK_WEB_NODE_MODULES, "typescript", "bin", "tsc");
  const scratch = mkdtempSync(join(tmpdir(), "tarvik-types-"));
  try {
    writeFileSync(join(scratch, "tsconfig.json"), JSON.stringify({
      compilerOptions: {
        strict: true, noEmit: true, target: "es2022", module: "es2022", moduleResolution: "bundler",
        lib: ["es2022", "dom"], types: [],
        paths: { "tarvik-standard": [join(process.env.TARVIK_JS_PACKAGE, "index.d.ts")] },
      },
      files: [fileURLToPath(new URL("types/consumer.ts", import.meta.url))],
    }));
    const run = spawnSync(process.execPath, [tsc, "-p", scratch], { encoding: "utf8" });
    assert.equal(run.status, 0, run.stdout + run.stderr);
  } finally {
    rmSync(scratch, { recursive: true, force: true });
  }
});
