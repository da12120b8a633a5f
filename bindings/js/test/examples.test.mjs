// The examples the docs quote, run as a user runs them: from a directory
// where `tarvik-standard` resolves to the package under test.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { copyFileSync, mkdirSync, mkdtempSync, rmSync, symlinkSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const packageDir = process.env.TARVIK_JS_PACKAGE ?? resolve(here, "..");

function runExample(name) {
  const work = mkdtempSync(join(tmpdir(), "tarvik-js-example-"));
  try {
    mkdirSync(join(work, "node_modules"));
    symlinkSync(packageDir, join(work, "node_modules", "tarvik-standard"), "dir");
    copyFileSync(join(here, "..", "examples", name), join(work, name));
    return execFileSync(process.execPath, [join(work, name)], { cwd: work, encoding: "utf8" });
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
}

test("convert_curve.mjs converts, shows a refusal and converts a batch", () => {
  const lines = runExample("convert_curve.mjs").trim().split("\n");
  assert.match(lines[0], /^550 nm: 0\.370000 -> 0\.\d{6}$/);
  assert.match(lines[1], /^refused: .*30/);
  assert.equal(lines[2], "batch: 1000 curves");
});
