// `npm pack` builds the module (prepack) and gives a tarball that installs
// into an empty project without the network and works there. Runs npm and
// the WebAssembly build, so ctest runs it on its own (RUN_SERIAL).
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, test } from "node:test";
import { fileURLToPath } from "node:url";

const packageDir = fileURLToPath(new URL("../..", import.meta.url));
const scratch = mkdtempSync(join(tmpdir(), "tarvik-js-pack-"));
after(() => rmSync(scratch, { recursive: true, force: true }));

// An empty npm cache: what installs must come from the tarball alone.
const npmEnv = { ...process.env, npm_config_cache: join(scratch, "npm-cache"),
  npm_config_audit: "false", npm_config_fund: "false", npm_config_update_notifier: "false" };
const npm = (args, cwd) =>
  execFileSync("npm", args, { cwd, env: npmEnv, encoding: "utf8", stdio: ["ignore", "pipe", "inherit"] });

test("the packed tarball installs offline into an empty project and converts there", () => {
  const [packed] = JSON.parse(npm(["pack", "--json", "--pack-destination", scratch], packageDir));
  const files = packed.files.map((file) => file.path).sort();
  assert.deepEqual(files,
    ["README.md", "dist/tarvik_wasm.mjs", "dist/tarvik_wasm_web.mjs", "index.d.ts", "index.js",
      "package.json", "src/api.js", "src/facts.d.ts", "src/facts.js"]);

  const project = join(scratch, "project");
  mkdirSync(project);
  writeFileSync(join(project, "package.json"),
    JSON.stringify({ name: "consumer", version: "0.0.0", private: true, type: "module" }));
  npm(["install", "--offline", join(scratch, packed.filename)], project);
  assert.ok(existsSync(join(project, "node_modules", "tarvik-standard", "index.d.ts")));

  const script = `
    import { load } from "tarvik-standard";
    const ts = await load();
    const out = ts.convert(new Float64Array(31).fill(1), 1, 2);
    let refusal = "";
    try { ts.convert(new Float64Array(30), 1, 2); } catch (error) { refusal = error.name; }
    const header = Array.from({ length: 31 }, (_, i) => 400 + 10 * i).join(",");
    const file = new TextEncoder().encode("id," + header + "\\nP1," + Array(31).fill("1").join(",") + "\\n");
    const { output, report } = ts.convertFile(file, { name: "one.csv", from: 1, to: 2, decimals: "shortest" });
    console.log(JSON.stringify([out[15], refusal, report.rows, new TextDecoder().decode(output).split("\\n").slice(0, 2)]));`;
  const printed = execFileSync(process.execPath, ["--input-type=module", "-e", script],
    { cwd: project, encoding: "utf8" });
  const [at550, refusal, rows, [convertedHeader, convertedRow]] = JSON.parse(printed);
  assert.equal(Number(at550.toPrecision(10)), 1.000025005);
  assert.equal(refusal, "RangeError");
  assert.equal(rows, 1);
  // The record once, in the header's last cell; the row keeps its cells.
  assert.match(convertedHeader, /,700,TARVIK_CONVERSION tarvik-convert\/\S+ from=1 to=2 condition=0 range=400-700 grid=10 decimals=shortest$/);
  assert.match(convertedRow, /^P1,0\.9962749999999999,[^"]*$/);
  assert.equal(convertedRow.split(",").length, 32);
});
