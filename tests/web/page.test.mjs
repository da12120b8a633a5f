// The converter page in Debian's headless Chromium, from file:// and from a
// static server on the loopback address: it starts, converts the demo curve
// and draws it, shows errors, answers the keyboard, converts bit for bit as
// the package does in Node, and asks for nothing beyond its own files.
//
// ctest sets TARVIK_WEB_SITE (the built page), TARVIK_WEB_NODE_MODULES
// (playwright-core, from npm ci), TARVIK_CHROMIUM, TARVIK_JS_PACKAGE,
// TARVIK_EXAMPLES and TARVIK_NATIVE_CLI (the native tarvik-convert, whose
// files the page's must equal). TARVIK_WEB_SCREENSHOT=FILE.png also saves a
// screenshot of the page with a converted file.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { pathToFileURL } from "node:url";

import { KINDS, makeInput } from "../../bindings/js/test/support/dump_cases.mjs";
import { runNativeCli } from "../../bindings/js/test/support/native_cli.mjs";
import { bitsOf, tarvik } from "../../bindings/js/test/support/package.mjs";
import { serveDirectories } from "./static_server.mjs";

const env = (name) => {
  const value = process.env[name];
  assert.ok(value, `${name} is not set (ctest sets it)`);
  return value;
};
const site = env("TARVIK_WEB_SITE");
const requireFromModules = createRequire(join(env("TARVIK_WEB_NODE_MODULES"), "..", "resolve.cjs"));
const { chromium } = requireFromModules("playwright-core");

function chromiumPath() {
  if (process.env.TARVIK_CHROMIUM) return process.env.TARVIK_CHROMIUM;
  for (const name of ["chromium", "chromium-browser"]) {
    try {
      return execFileSync("sh", ["-c", 'command -v "$1"', "sh", name], { encoding: "utf8" }).trim();
    } catch {
      // not this name
    }
  }
  throw new Error("no chromium found (Debian: chromium); set TARVIK_CHROMIUM");
}

const examples = env("TARVIK_EXAMPLES");
const nativeCli = process.env.TARVIK_NATIVE_CLI;

const native = (directory, name, args) => runNativeCli(nativeCli, scratch, directory, name, args);

let context;
let server;
let profile;
let scratch;
before(async () => {
  // The package beside the page, for its browser module from an http origin.
  server = await serveDirectories({ "/": site, "/package/": env("TARVIK_JS_PACKAGE") });
  // A new, empty profile each run: nothing carried over, nothing synced.
  profile = mkdtempSync(join(tmpdir(), "tarvik-chromium-"));
  scratch = mkdtempSync(join(tmpdir(), "tarvik-web-files-"));
  context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath(),
    headless: true,
    // The sandbox cannot start as root; anyone else keeps it.
    chromiumSandbox: process.getuid?.() !== 0,
    args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
      "--disable-component-update", "--disable-sync"],
    viewport: { width: 900, height: 1500 },
  });
});
after(async () => {
  await context?.close();
  await server?.close();
  if (profile) rmSync(profile, { recursive: true, force: true });
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

async function openPage(url) {
  const page = await context.newPage();
  const problems = [];
  page.on("pageerror", (error) => problems.push(`page error: ${error.message}`));
  page.on("console", (message) => {
    if (message.type() === "error") problems.push(`console: ${message.text()}`);
  });
  const requests = [];
  page.on("request", (request) => requests.push(request.url()));
  await page.goto(url);
  await page.waitForSelector("body[data-ready=true]", { timeout: 20000 });
  return { page, problems, requests };
}

const origins = [
  ["file://", () => pathToFileURL(join(site, "index.html")).href],
  ["a static server", () => server.url],
];

for (const [name, pageUrl] of origins) {
  test(`the page from ${name}`, async (t) => {
    const url = pageUrl();
    const { page, problems, requests } = await openPage(url);

    await t.test("the demo curve converts and the plot renders", async () => {
      await page.focus("#demo");
      await page.keyboard.press("Enter");
      await page.waitForSelector("#plot svg polyline.after");
      const points = await page.$$eval("#plot svg polyline", (lines) =>
        lines.map((line) => [line.getAttribute("class"), line.getAttribute("points").split(" ").length]));
      assert.deepEqual(points, [["before", 36], ["after", 36], ["difference", 36]]);
      const samples = (await page.inputValue("#curve")).split(", ").map(Number);
      const ts = await tarvik.load();
      const expected = ts.convert(samples, 1, 2, 0);
      const drawn = await page.evaluate(async (curve) => {
        const converter = await TarvikStandard.load();
        return Array.from(converter.convert(curve, 1, 2, 0));
      }, samples);
      assert.deepEqual(drawn, Array.from(expected));
    });

    await t.test("errors show in the error area", async () => {
      const cases = [
        ["0.1, 0.2, abc", "sample 3: 'abc' is not a number"],
        ["0.1 banana", "sample 2: 'banana' is not a number"],
        [Array(30).fill("0.5").join(" "),
          "a curve of 30 samples is not supported: conversions take 31, 36 or 40"],
      ];
      for (const [typed, message] of cases) {
        await page.fill("#curve", typed);
        await page.click("#convert");
        assert.equal(await page.textContent("#error"), message);
      }
      await page.selectOption("#condition", "1");
      // The library's own spellings of NaN and infinity are samples too.
      await page.fill("#curve", ["nan", "-inf", ...Array(34).fill("0.5")].join(","));
      await page.click("#convert");
      assert.equal(await page.textContent("#error"), "");
      await page.selectOption("#condition", "0");
    });

    await t.test("a picked file converts as tarvik-convert converts it: download, plot, report; a broken one shows its error", {
      skip: nativeCli ? false : "TARVIK_NATIVE_CLI names no native tarvik-convert (ctest sets it)",
    }, async () => {
      const example = "measurements_380_730.cgats";
      const expected = native(examples, example, ["--from", "1", "--to", "2"]);
      assert.equal(expected.status, 0, expected.stderr);
      await page.setInputFiles("#file-input", join(examples, example));
      await page.waitForSelector("#download:not([disabled])");
      const [download] = await Promise.all([page.waitForEvent("download"), page.click("#download")]);
      assert.equal(download.suggestedFilename(), "measurements_380_730-converted.cgats");
      const saved = join(scratch, "downloaded");
      await download.saveAs(saved);
      assert.ok(readFileSync(saved).equals(expected.output), "the downloaded file");
      assert.equal(await page.textContent("#file-status"),
        "measurements_380_730.cgats: 6 data rows converted from standard 1 to 2, condition 0");

      const plot = await page.$eval("#plot img", async (image) => {
        await image.decode();
        const svg = decodeURIComponent(image.src.slice(image.src.indexOf(",") + 1));
        return { width: image.naturalWidth, svg, alt: image.alt };
      });
      assert.ok(plot.width > 0, "the plot renders");
      assert.equal(plot.svg, expected.plot.toString("utf8"));
      assert.match(plot.alt, /^patch A1 \(data row 1\): standard 1 to 2, condition 0, ΔE2000 /);
      assert.equal(await page.textContent("#report"), expected.stderr.trimEnd());
      const rows = await page.$$eval("#differences tbody tr", (trs) =>
        trs.map((tr) => Array.from(tr.cells, (cell) => cell.textContent).join(",")));
      assert.deepEqual(rows, expected.report.toString("utf8").trimEnd().split("\n").slice(1));
      assert.equal(await page.isVisible("#differences"), true);

      // Another patch, then other standards: the file converts again.
      assert.deepEqual(await page.$$eval("#patch option", (options) => options.map((o) => o.textContent)),
        ["A1", "A2", "A3", "A4", "A5", "A6"].map((patch, i) => `${patch} (data row ${i + 1})`));
      await page.selectOption("#patch", "3");
      await page.selectOption("#to", "0");
      const other = native(examples, example, ["--from", "1", "--to", "0", "--patch", "3"]);
      await page.waitForFunction(() => document.querySelector("#plot img")?.alt.startsWith("patch A3 (data row 3): standard 1 to 0"));
      assert.equal(await page.$eval("#plot img", (image) =>
        decodeURIComponent(image.src.slice(image.src.indexOf(",") + 1))), other.plot.toString("utf8"));
      const [again] = await Promise.all([page.waitForEvent("download"), page.click("#download")]);
      await again.saveAs(saved);
      assert.ok(readFileSync(saved).equals(other.output), "the file converted again");
      await page.selectOption("#to", "2");

      // The D50 file's colorimetry under D65: refused, in the command line's words.
      await page.selectOption("#illuminant", "D65");
      const refused = native(examples, example, ["--from", "1", "--to", "2", "--illuminant", "D65"]);
      assert.equal(refused.status, 1);
      await page.setInputFiles("#file-input", join(examples, example));
      await page.waitForFunction(() => document.getElementById("error").textContent !== "");
      assert.equal(await page.textContent("#error"), refused.stderr.trimEnd());
      await page.selectOption("#illuminant", "");

      const broken = readFileSync(join(examples, example), "latin1").replace("0.8617", "0.86x7");
      writeFileSync(join(scratch, "broken.cgats"), broken, "latin1");
      const error = native(scratch, "broken.cgats", ["--from", "1", "--to", "2"]);
      assert.equal(error.status, 1);
      await page.setInputFiles("#file-input", join(scratch, "broken.cgats"));
      await page.waitForFunction(() => document.getElementById("error").textContent !== "");
      assert.equal(await page.textContent("#error"), error.stderr.trimEnd());
      assert.match(error.stderr, /^tarvik-convert: broken\.cgats:17: /);
      assert.equal(await page.isDisabled("#download"), true);
      assert.equal(await page.isHidden("#differences"), true);
      assert.equal(await page.textContent("#file-status"), "");

      // A file converted before: from the standard its record names, in its own decimals.
      writeFileSync(join(scratch, "once.cgats"), other.output);
      const recorded = native(scratch, "once.cgats", ["--to", "2", "--decimals", "keep"]);
      assert.equal(recorded.status, 0, recorded.stderr);
      await page.selectOption("#from", "");
      await page.selectOption("#decimals", "keep");
      await page.setInputFiles("#file-input", join(scratch, "once.cgats"));
      await page.waitForFunction(() => document.getElementById("file-status").textContent ===
        "once.cgats: 6 data rows converted from standard 0 to 2, condition 0");
      const [third] = await Promise.all([page.waitForEvent("download"), page.click("#download")]);
      await third.saveAs(saved);
      assert.ok(readFileSync(saved).equals(recorded.output), "the file converted from its record");
      await page.selectOption("#from", "1");
      await page.selectOption("#decimals", "shortest");
      if (process.env.TARVIK_WEB_SCREENSHOT && name === "file://") {
        await page.fill("#curve", "");
        await page.evaluate(() => document.activeElement.blur());
        await page.setInputFiles("#file-input", join(examples, example));
        await page.waitForSelector("#download:not([disabled])");
        await page.screenshot({ path: process.env.TARVIK_WEB_SCREENSHOT, fullPage: true });
      }
    });

    await t.test("the keyboard reaches every control in order; Enter and Space on the drop zone open the picker", async () => {
      // The download button and the patch list are disabled until a file
      // converts, so Tab passes them then.
      const enabled = async (ids) => {
        const found = [];
        for (const id of ids) if (!(await page.isDisabled(`#${id}`))) found.push(id);
        return found;
      };
      const expected = ["from", "to", "condition", "decimals", "illuminant", "observer", "drop-zone",
        "file-input", ...(await enabled(["download", "patch"])), "curve", "demo", "convert"];
      await page.focus("#from");
      const order = ["from"];
      while (order.length < expected.length) {
        await page.keyboard.press("Tab");
        order.push(await page.evaluate(() => document.activeElement.id));
      }
      assert.deepEqual(order, expected);
      // Whether Chromium then shows a picker depends on its throttling of
      // pickers; what the page must do is open the file input's picker.
      await page.evaluate(() => {
        const input = document.getElementById("file-input");
        window.pickerOpenings = 0;
        input.click = () => { window.pickerOpenings += 1; };
      });
      for (const key of ["Enter", " "]) {
        await page.focus("#drop-zone");
        await page.keyboard.press(key);
      }
      await page.keyboard.press("a");
      assert.equal(await page.evaluate(() => window.pickerOpenings), 2);
    });

    await t.test("the browser converts bit for bit as Node does", async () => {
      const ts = await tarvik.load();
      const hex = (values) => Array.from(values, (v) => (Number.isNaN(v) ? "nan" : bitsOf(v).toString(16)));
      const requests = [];
      const expected = [];
      for (const n of [31, 36, 40]) {
        KINDS.forEach((kind, index) => {
          const curve = makeInput(kind, n, n * 100 + index * 10);
          for (let from = 0; from <= 2; ++from) {
            for (let to = 0; to <= 2; ++to) {
              for (const condition of [0, 1]) {
                requests.push([hex(curve), from, to, condition]);
                expected.push(hex(ts.convert(curve, from, to, condition)));
              }
            }
          }
        });
      }
      const got = await page.evaluate(async (calls) => {
        const converter = await TarvikStandard.load();
        const view = new DataView(new ArrayBuffer(8));
        const fromHex = (h) => { view.setBigUint64(0, BigInt("0x" + h)); return view.getFloat64(0); };
        const toHex = (v) => { view.setFloat64(0, v); return view.getBigUint64(0).toString(16); };
        return calls.map(([curve, from, to, condition]) =>
          Array.from(converter.convert(Float64Array.from(curve, fromHex), from, to, condition),
            (v) => (Number.isNaN(v) ? "nan" : toHex(v))));
      }, requests);
      assert.equal(got.length, expected.length);
      got.forEach((result, index) => assert.deepEqual(result, expected[index], `call ${index}`));
    });

    await t.test("the package's browser module converts as the page's script does", {
      skip: url.startsWith("file:") ? "browsers run no module script on a file:// page" : false,
    }, async () => {
      const [fromModule, fromScript] = await page.evaluate(async () => {
        const { wrapModule } = await import("/package/src/api.js");
        const { default: createTarvikWasm } = await import("/package/dist/tarvik_wasm_web.mjs");
        const curve = Float64Array.from({ length: 40 }, (_, i) => Math.cos(i) / 3);
        const viaModule = wrapModule(await createTarvikWasm()).convert(curve, 2, 1, 1);
        const viaScript = (await TarvikStandard.load()).convert(curve, 2, 1, 1);
        return [Array.from(viaModule), Array.from(viaScript)];
      });
      assert.equal(fromModule.length, 40);
      assert.deepEqual(fromModule, fromScript);
    });

    await t.test("nothing but the page's own files is requested, and nothing failed", () => {
      const own = (request) => request.startsWith(new URL(".", url).href) || request.startsWith("data:");
      assert.deepEqual(requests.filter((request) => !own(request)), []);
      assert.deepEqual(problems, []);
    });

    await page.close();
  });
}
