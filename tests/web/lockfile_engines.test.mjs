// Every package the tests lock must run on the oldest Node the package
// supports (bindings/js/package.json's engines: Debian 12's nodejs is 18).
// npm ci on a newer Node installs a package that needs a newer one without a
// word, and the test that uses it then fails only on the older machine.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { test } from "node:test";

const readJson = (relative) => JSON.parse(readFileSync(new URL(relative, import.meta.url), "utf8"));

// The lowest major version a ">=N", ">=N.M" or ">=N.M.P" range admits; the
// lockfile's ranges take that form, and any other one is refused for a look.
function lowestMajor(range, where) {
  const match = /^>=\s*(\d+)(?:\.\d+){0,2}$/.exec(range.trim());
  assert.ok(match, `${where}: engines.node "${range}" is not of the form >=N; check it by hand and extend this test`);
  return Number(match[1]);
}

// What lowestMajor reads (the lockfile's own ranges are checked below).
test("engine ranges are read as the lowest major version they admit", () => {
  for (const [range, major] of [[">=18", 18], [">= 14.17", 14], [">=20.0.0", 20]]) {
    assert.equal(lowestMajor(range, "case"), major, range);
  }
  for (const range of ["^20", ">=18 <21", "20.x"]) {
    assert.throws(() => lowestMajor(range, "case"), /not of the form/, range);
  }
});

test("every locked package runs on the package's oldest Node", () => {
  const oldest = lowestMajor(readJson("../../bindings/js/package.json").engines.node, "bindings/js/package.json");
  const packages = Object.entries(readJson("package-lock.json").packages).filter(([path]) => path !== "");
  assert.ok(packages.length > 0, "the lockfile locks no package");
  for (const [path, entry] of packages) {
    if (!entry.engines?.node) continue;
    const needs = lowestMajor(entry.engines.node, path);
    assert.ok(needs <= oldest,
      `${path} ${entry.version} needs Node ${entry.engines.node}, but the package supports Node ${oldest}: lock a version that runs there`);
  }
});
