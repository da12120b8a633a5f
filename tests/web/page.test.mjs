// The converter page in Debian's headless Chromium, from file:// and from a
// static server on the loopback address: it starts, converts the demo curve
// and draws it, converts files as the command line does (one or several),
// sorts, pages and searches the patches, draws their histogram and colours
// (checked against an sRGB reference written for the tests), shows errors,
// answers the keyboard, converts bit for bit as the package does in Node,
// and asks for nothing beyond its own files. The command line's HTML report
// is opened here too.
//
// ctest sets TARVIK_WEB_SITE (the built page), TARVIK_WEB_NODE_MODULES
// (playwright-core, from npm ci), TARVIK_CHROMIUM, TARVIK_JS_PACKAGE,
// TARVIK_EXAMPLES and TARVIK_NATIVE_CLI (the native tarvik-convert, whose
// files the page's must equal). TARVIK_WEB_SCREENSHOT=FILE.png also saves a
// screenshot of the page with a converted file, TARVIK_REPORT_SCREENSHOT=FILE.png
// one of the HTML report.
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { after, before, test } from "node:test";
import { pathToFileURL } from "node:url";

import { KINDS, makeInput } from "../../bindings/js/test/support/dump_cases.mjs";
import { runNativeCli } from "../../bindings/js/test/support/native_cli.mjs";
import { FILE_OPTIONS } from "../../bindings/js/src/facts.js";
import { hexBytes, patchCgats, patchCsv, referenceSrgb } from "../../bindings/js/test/support/patch_files.mjs";
import { bitsOf, tarvik } from "../../bindings/js/test/support/package.mjs";
import { serveDirectories } from "./static_server.mjs";

// The refusals' option words in each host's terms (bindings/convert_file_cases.json).
const convertFileCases = JSON.parse(readFileSync(new URL("../../bindings/convert_file_cases.json", import.meta.url), "utf8"));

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
const nativeCompare = nativeCli && join(dirname(nativeCli), "tarvik-compare");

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

// The page's table shows this many rows at a time (web/patch_table.js).
const PAGE_ROWS = 25;
const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: "base" });
let nodeInstance = null;
const node = async () => (nodeInstance ??= await tarvik.load());

// Runs `action` and waits for the page to have converted its files again.
async function converted(page, action) {
  const before = await page.evaluate(() => document.body.dataset.converted ?? "0");
  await action();
  await page.waitForFunction((seen) => (document.body.dataset.converted ?? "0") !== seen, before, { timeout: 120000 });
}

const pickFiles = (page, paths) => converted(page, () => page.setInputFiles("#file-input", paths));

// The file options are folded away at first: opened to reach them.
async function openOptions(page) {
  if (!(await page.$eval("#options", (details) => details.open))) await page.click("#options-summary");
}

// The patch the page plots first, as its table lists it first: the worst
// ΔE2000, a NaN above any number, ties by data row.
function worstPatch(patches) {
  const rank = (i) => (Number.isNaN(patches.de2000[i]) ? Infinity : patches.de2000[i]);
  let found = 0;
  for (let i = 1; i < patches.count; ++i) {
    if (rank(i) > rank(found) || (rank(i) === rank(found) && patches.rows[i] < patches.rows[found])) found = i;
  }
  return found;
}

// How often `text` appears in what the page shows.
const timesShown = (page, text) => page.evaluate((wanted) => document.body.innerText.split(wanted).length - 1, text);

async function downloadOf(page, selector) {
  const [download] = await Promise.all([page.waitForEvent("download"), page.click(selector)]);
  return download;
}

// An SVG the page shows as an image: its text, rendered width and alt text.
const imageSvg = (page, selector) => page.$eval(selector, async (image) => {
  await image.decode();
  const svg = decodeURIComponent(image.src.slice(image.src.indexOf(",") + 1));
  return { width: image.naturalWidth, svg, alt: image.alt };
});

// The table's rows shown: patch, data row, ΔE76, ΔE2000.
const tableRows = (page) => page.$$eval("#differences tbody tr", (rows) =>
  rows.map((tr) => Array.from(tr.cells, (cell) => cell.textContent).slice(0, 4).join(",")));

// A file of `count` made-up patches in the scratch directory, and what the
// package gives for it.
async function manyPatches(count) {
  const path = join(scratch, "many.csv");
  const text = patchCsv(count);
  writeFileSync(path, text);
  const { report } = (await node()).convertFile(new TextEncoder().encode(text), { name: "many.csv", from: 1, to: 2 });
  return { path, patches: report.patches, report };
}

const origins = [
  ["file://", () => pathToFileURL(join(site, "index.html")).href],
  ["a static server", () => server.url],
];

for (const [name, pageUrl] of origins) {
  test(`the page from ${name}`, async (t) => {
    const url = pageUrl();
    const { page, problems, requests } = await openPage(url);

    await t.test("the drop zone and the results come first, the options after them, closed, in plain words", async () => {
      const top = (id) => page.$eval(`#${id}`, (e) => e.getBoundingClientRect().top + window.scrollY);
      const options = await top("options");
      // In the first screenful, above everything else but the title.
      assert.ok((await top("drop-zone")) < 300, `the drop zone at y=${await top("drop-zone")}`);
      for (const id of ["drop-zone", "files", "report", "patches", "plot"]) {
        assert.ok((await top(id)) < options, `#${id} above the options`);
      }
      assert.equal(await page.$eval("#options", (details) => details.tagName), "DETAILS");
      assert.equal(await page.$eval("#options", (details) => details.open), false);
      assert.equal(await page.isVisible("#file-options"), false);
      // Each control captioned in words; its command line name the hint; no --help text shown.
      const wanted = FILE_OPTIONS.filter((o) => !["from", "to", "condition", "patch"].includes(o.name));
      const labels = await page.$$eval("#file-options label", (elements) => elements.map((label) => ({
        // A datalist's names are offered, not shown.
        text: Array.from(label.childNodes, (n) => (n.nodeName === "DATALIST" ? "" : n.textContent)).join(""),
        hint: label.querySelector(".hint").textContent, title: label.title })));
      assert.equal(labels.length, wanted.length);
      for (const [i, option] of wanted.entries()) {
        assert.ok(option.caption && !option.caption.includes("--"), option.name);
        assert.equal(labels[i].text.trim().startsWith(option.caption), true, labels[i].text);
        assert.equal(labels[i].hint, option.option);
        assert.equal(labels[i].text.includes(option.help), false, `${option.name}'s --help words are not shown`);
        assert.equal(labels[i].title, option.help);
      }
      // The standards keep their controls in sight, captioned from the same table.
      for (const id of ["from", "to", "condition"]) {
        assert.equal(await page.isVisible(`#${id}`), true);
        assert.equal(await page.$eval(`#${id}`, (e) => e.labels[0].querySelector(".caption").textContent),
          FILE_OPTIONS.find((o) => o.name === id).caption);
      }
    });

    await t.test("the demo curve converts and the plot renders", async () => {
      await page.focus("#demo");
      await page.keyboard.press("Enter");
      await page.waitForSelector("#plot svg polyline.after");
      const points = await page.$$eval("#plot svg polyline", (lines) =>
        lines.map((line) => [line.getAttribute("class"), line.getAttribute("points").split(" ").length]));
      assert.deepEqual(points, [["before", 36], ["after", 36], ["difference", 36]]);
      // Ticks on multiples of a step of 1, 2 or 5 times a power of ten; the
      // legend right of the plot area, over no curve.
      const drawing = await page.$eval("#plot svg", (svg) => ({
        ticks: [...svg.querySelectorAll("text.tick")].map((t) => Number(t.textContent)),
        plotRight: Math.max(...[...svg.querySelectorAll("rect[stroke='#444']")].map((r) => r.getBBox().x + r.getBBox().width)),
        legendLeft: svg.querySelector("g.legend").getBBox().x + svg.querySelector("g.legend").transform.baseVal[0].matrix.e,
      }));
      const panels = [[]];
      drawing.ticks.forEach((v, i) => {
        if (i > 0 && v < drawing.ticks[i - 1]) panels.push([]); // the second panel starts from its foot
        panels.at(-1).push(v);
      });
      assert.equal(panels.length, 2, String(drawing.ticks));
      for (const ticks of panels) {
        const step = ticks[1] - ticks[0];
        const mantissa = Number((step / 10 ** Math.floor(Math.log10(step))).toPrecision(9));
        assert.ok([1, 2, 5].includes(mantissa), `step ${step} in ${ticks}`);
        for (const tick of ticks) assert.ok(Math.abs(tick / step - Math.round(tick / step)) < 1e-6, `${tick} in ${ticks}`);
      }
      assert.ok(drawing.legendLeft > drawing.plotRight, JSON.stringify(drawing));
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
      await pickFiles(page, [join(examples, example)]);
      const saved = join(scratch, "downloaded");
      const download = await downloadOf(page, "#files li:nth-child(1) button.download");
      assert.equal(download.suggestedFilename(), "measurements_380_730-converted.cgats");
      await download.saveAs(saved);
      assert.ok(readFileSync(saved).equals(expected.output), "the downloaded file");
      assert.equal(await page.textContent("#file-status"),
        "measurements_380_730.cgats: 6 data rows converted from standard 1 to 2, condition 0");

      assert.equal(await page.textContent("#report"), expected.stderr.trimEnd());
      // Worst first, as the --report rows sorted by ΔE2000 are.
      const reportRows = expected.report.toString("utf8").trimEnd().split("\n").slice(1).map((r) => r.split(","));
      const worstFirst = [...reportRows].sort((a, b) => Number(b[3]) - Number(a[3]) || Number(a[1]) - Number(b[1]));
      assert.deepEqual(await tableRows(page), worstFirst.map((r) => r.join(",")));
      assert.equal(await page.isVisible("#differences"), true);
      // The patch plotted at first is the worst, the table's first row, chosen there.
      const [worstName, worstRow] = worstFirst[0];
      assert.notEqual(worstRow, "1", "the fixture's worst patch is not its first row");
      const worstPlot = native(examples, example, ["--from", "1", "--to", "2", "--patch", worstRow]);
      const plot = await imageSvg(page, "#plot img");
      assert.ok(plot.width > 0, "the plot renders");
      assert.equal(plot.svg, worstPlot.plot.toString("utf8"));
      assert.ok(plot.alt.startsWith(`patch ${worstName} (data row ${worstRow}): standard 1 to 2, condition 0, ΔE2000 `), plot.alt);
      assert.equal(await page.getAttribute('#differences tr[aria-selected="true"] button.pick', "aria-label"),
        `plot patch ${worstName} (data row ${worstRow})`);

      // Another patch, then other standards: the file converts again, that patch kept.
      await page.click('#differences button.pick:text-is("A1")');
      await page.waitForFunction(() => document.querySelector("#plot img")?.alt.startsWith("patch A1 (data row 1): standard 1 to 2"));
      assert.equal(await page.getAttribute('#differences tr[aria-selected="true"] button.pick', "aria-label"),
        "plot patch A1 (data row 1)");
      await converted(page, () => page.selectOption("#to", "0"));
      const other = native(examples, example, ["--from", "1", "--to", "0", "--patch", "1"]);
      assert.equal((await imageSvg(page, "#plot img")).svg, other.plot.toString("utf8"));
      const again = await downloadOf(page, "#files li:nth-child(1) button.download");
      await again.saveAs(saved);
      assert.ok(readFileSync(saved).equals(other.output), "the file converted again");
      await converted(page, () => page.selectOption("#to", "2"));

      // The D50 file's colorimetry under D65: refused, in the command line's
      // words but for the options, named by this page's controls (as the
      // case table has them), once: in the file's line, not again in the
      // curve's error area.
      await openOptions(page);
      await converted(page, () => page.selectOption("#illuminant", "D65"));
      const refused = native(examples, example, ["--from", "1", "--to", "2", "--illuminant", "D65"]);
      assert.equal(refused.status, 1);
      const { names } = convertFileCases.refusals.find((refusal) => refusal.name === "other-illuminant.cgats");
      let inPageWords = refused.stderr.trimEnd();
      for (const [program, , , control] of names) inPageWords = inPageWords.replaceAll(program, control);
      assert.match(inPageWords, /"Keep the file's colorimetric values as they are"$/);
      assert.equal(await page.textContent("#files li:nth-child(1) .summary"), inPageWords);
      assert.equal(await timesShown(page, inPageWords), 1);
      assert.equal(await page.textContent("#error"), "");
      await converted(page, () => page.selectOption("#illuminant", ""));

      const broken = readFileSync(join(examples, example), "latin1").replace("0.8617", "0.86x7");
      writeFileSync(join(scratch, "broken.cgats"), broken, "latin1");
      const error = native(scratch, "broken.cgats", ["--from", "1", "--to", "2"]);
      assert.equal(error.status, 1);
      await pickFiles(page, [join(scratch, "broken.cgats")]);
      assert.equal(await timesShown(page, error.stderr.trimEnd()), 1);
      assert.equal(await page.textContent("#error"), "");
      assert.match(error.stderr, /^tarvik-convert: broken\.cgats:17: /);
      assert.equal(await page.isDisabled("#files li:nth-child(1) button.download"), true);
      assert.equal(await page.textContent("#files li:nth-child(1) .summary"), error.stderr.trimEnd());
      assert.equal(await page.isHidden("#patches"), true);
      assert.equal(await page.textContent("#file-status"), "");

      // A file converted before: from the standard its record names, in its own decimals.
      writeFileSync(join(scratch, "once.cgats"), other.output);
      const recorded = native(scratch, "once.cgats", ["--to", "2", "--decimals", "keep"]);
      assert.equal(recorded.status, 0, recorded.stderr);
      await converted(page, () => page.selectOption("#from", ""));
      await converted(page, async () => {
        await page.fill("#decimals", "keep");
        await page.press("#decimals", "Tab"); // a typed value counts once it is left
      });
      await pickFiles(page, [join(scratch, "once.cgats")]);
      assert.equal(await page.textContent("#file-status"), "once.cgats: 6 data rows converted from standard 0 to 2, condition 0");
      const third = await downloadOf(page, "#files li:nth-child(1) button.download");
      await third.saveAs(saved);
      assert.ok(readFileSync(saved).equals(recorded.output), "the file converted from its record");
      await converted(page, () => page.selectOption("#from", "1"));
      await converted(page, async () => {
        await page.fill("#decimals", "own");
        await page.press("#decimals", "Tab");
      });
    });

    await t.test("the table sorts by any column, pages, finds a patch by id, name or row, and plots the one chosen", {
      skip: nativeCli ? false : "TARVIK_NATIVE_CLI names no native tarvik-convert (ctest sets it)",
    }, async () => {
      const { path, patches } = await manyPatches(60);
      await pickFiles(page, [path]);
      const names = (order) => order.slice(0, PAGE_ROWS).map((i) => patches.names[i]);
      const indices = Array.from({ length: 60 }, (_, i) => i);
      const worst = (key) => (a, b) => patches[key][b] - patches[key][a] || patches.rows[a] - patches.rows[b];
      const shownNames = async () => (await tableRows(page)).map((row) => row.split(",")[0]);
      const sortedBy = async (key) => page.getAttribute(`#differences th[data-key="${key}"]`, "aria-sort");

      assert.deepEqual(await shownNames(), names([...indices].sort(worst("de2000"))));
      assert.equal(await sortedBy("de2000"), "descending");
      // Plotted at first: the worst, the first row.
      const first = worstPatch(patches);
      assert.equal(first, [...indices].sort(worst("de2000"))[0]);
      const firstPlot = native(scratch, "many.csv", ["--from", "1", "--to", "2", "--patch", String(patches.rows[first])]);
      assert.equal((await imageSvg(page, "#plot img")).svg, firstPlot.plot.toString("utf8"));
      assert.equal(await page.getAttribute('#differences tbody tr:nth-child(1)', "aria-selected"), "true");
      if (process.env.TARVIK_WEB_SCREENSHOT && name === "file://") {
        // As it first shows a file, from the top: the drop zone, the files, the
        // histogram and the table, the worst patch chosen.
        await page.evaluate(() => document.activeElement.blur());
        const clip = await page.evaluate(() => ({ x: 0, y: 0, width: document.documentElement.clientWidth,
          height: document.querySelector(".pager").getBoundingClientRect().bottom + window.scrollY + 8 }));
        await page.screenshot({ path: process.env.TARVIK_WEB_SCREENSHOT, fullPage: true, clip });
      }
      assert.equal(await page.locator("#differences tbody tr").count(), PAGE_ROWS);
      assert.equal(await page.textContent("#page-status"), `patches 1–${PAGE_ROWS} of 60`);
      const cases = [
        ["de76", "descending", [...indices].sort(worst("de76"))],
        ["de76", "ascending", [...indices].sort(worst("de76")).reverse()],
        ["patch", "ascending", [...indices].sort((a, b) => collator.compare(patches.names[a], patches.names[b]))],
        ["patch", "descending", [...indices].sort((a, b) => collator.compare(patches.names[b], patches.names[a]))],
        ["row", "ascending", indices],
        ["de2000", "descending", [...indices].sort(worst("de2000"))],
      ];
      for (const [key, direction, order] of cases) {
        await page.click(`#differences th[data-key="${key}"] button.sort`);
        assert.equal(await sortedBy(key), direction, key);
        assert.deepEqual(await shownNames(), names(order), `${key} ${direction}`);
      }
      const worstOrder = [...indices].sort(worst("de2000"));
      await page.click("#next");
      assert.deepEqual(await shownNames(), worstOrder.slice(PAGE_ROWS, 2 * PAGE_ROWS).map((i) => patches.names[i]));
      assert.equal(await page.textContent("#page-status"), `patches ${PAGE_ROWS + 1}–${2 * PAGE_ROWS} of 60`);

      // Any case; a number finds its data row too.
      const searches = [
        ["p1", (i) => patches.names[i].toLowerCase().includes("p1")],
        ["P5", (i) => patches.names[i].includes("P5")],
        ["42", (i) => patches.rows[i] === 42 || patches.names[i].includes("42")],
        ["zz", () => false],
      ];
      for (const [query, wanted] of searches) {
        await page.fill("#search", query);
        const found = worstOrder.filter(wanted);
        assert.deepEqual(await shownNames(), names(found), query);
        assert.equal(await page.textContent("#page-status"), found.length === 0
          ? `no patch matches '${query}'` : `patches 1–${found.length} of ${found.length} found (60 in all)`);
      }
      await page.fill("#search", "");

      const chosen = worstOrder[3];
      await page.click(`#differences tbody tr:nth-child(4) button.pick`);
      const title = `patch ${patches.names[chosen]} (data row ${patches.rows[chosen]})`;
      await page.waitForFunction((start) => document.querySelector("#plot img")?.alt.startsWith(start), title);
      const expected = native(scratch, "many.csv", ["--from", "1", "--to", "2", "--patch", String(patches.rows[chosen])]);
      assert.equal((await imageSvg(page, "#plot img")).svg, expected.plot.toString("utf8"));
    });

    await t.test("the histogram marks the summary line's figures and counts the patches above the threshold", async () => {
      const { path, patches, report } = await manyPatches(60);
      await pickFiles(page, [path]);
      const summary = (await page.textContent("#report")).split("\n").find((line) => line.includes("DE2000"));
      const [, mean, p95, max] = /mean (\S+), 95th percentile (\S+), max (\S+) over 60 patches/.exec(summary);
      // Two decimals, or three where the threshold has them.
      const shown = (v) => (v.toFixed(3).endsWith("0") ? v.toFixed(2) : v.toFixed(3));
      for (const threshold of [1, 0.25, 0.625, 2]) {
        if (threshold !== 1) await page.fill("#threshold", String(threshold));
        const above = patches.de2000.filter((v) => v > threshold).length;
        await page.waitForFunction((text) => document.getElementById("above").textContent === text,
          `${above} of 60 patches above ΔE2000 ${shown(threshold)}`);
        const { svg, width } = await imageSvg(page, "#histogram img");
        assert.ok(width > 0, "the histogram renders");
        const marks = await page.evaluate((text) => {
          const root = new DOMParser().parseFromString(text, "image/svg+xml").documentElement;
          const mark = (kind) => {
            const g = root.querySelector(`g.mark.${kind}`);
            return { value: Number(g.dataset.value), label: g.querySelector("text").textContent, x: Number(g.querySelector("line").getAttribute("x1")) };
          };
          const bars = Array.from(root.querySelectorAll("g.bars rect"), (r) => Number(r.dataset.count));
          return { mean: mark("mean"), p95: mark("p95"), max: mark("max"), threshold: mark("threshold"), bars, above: root.dataset.above };
        }, svg);
        assert.deepEqual([marks.mean.label, marks.p95.label, marks.max.label],
          [`mean ${mean}`, `95th percentile ${p95}`, `max ${max}`]);
        assert.equal(marks.mean.value.toFixed(2), mean);
        assert.equal(marks.max.value, Math.max(...patches.de2000).toFixed(6) * 1);
        assert.ok(marks.mean.x < marks.p95.x && marks.p95.x <= marks.max.x, "the marks in the order of their values");
        assert.equal(marks.threshold.value, threshold);
        assert.equal(marks.above, String(above));
        assert.equal(marks.bars.reduce((a, b) => a + b, 0), 60);
        // The same picture as the package draws, and so the HTML report.
        assert.equal(svg, (await node()).histogramSvg(report.tables[0], threshold));
      }
      await page.fill("#threshold", "1");
    });

    await t.test("the swatches in the table and the plot are the colours an independent sRGB reference gives", async () => {
      const { path, patches, report } = await manyPatches(60);
      await pickFiles(page, [path]);
      const seen = { inside: 0, outside: 0 };
      for (let pageNumber = 0; pageNumber < 3; ++pageNumber) {
        const shown = await page.$$eval("#differences tbody tr", (rows) => rows.map((tr) => ({
          index: Number(tr.dataset.index),
          swatches: Array.from(tr.querySelectorAll(".swatch"), (s) => ({
            role: s.classList.contains("before") ? "before" : "after",
            colour: s.dataset.colour,
            painted: getComputedStyle(s).backgroundColor,
            clipped: s.classList.contains("clipped"),
            label: s.getAttribute("aria-label"),
          })),
        })));
        for (const { index, swatches } of shown) {
          assert.deepEqual(swatches.map((s) => s.role), ["before", "after"]);
          for (const [swatch, xyz] of [[swatches[0], patches.xyzBefore], [swatches[1], patches.xyzAfter]]) {
            const { linear, rgb } = referenceSrgb(xyz.subarray(3 * index, 3 * index + 3), report.tables[0].white);
            const got = hexBytes(swatch.colour);
            assert.ok(got.every((g, c) => Math.abs(g - rgb[c]) <= 1), `${patches.names[index]} ${swatch.role}: ${got} against ${rgb}`);
            assert.equal(swatch.painted, `rgb(${got.join(", ")})`);
            const margin = Math.min(...linear.map((v) => Math.min(v, 1 - v)));
            if (Math.abs(margin) > 0.01) {
              assert.equal(swatch.clipped, margin < 0, `${patches.names[index]} ${swatch.role}: ${linear}`);
              assert.equal(swatch.label.endsWith("clipped: outside sRGB"), margin < 0);
              seen[margin < 0 ? "outside" : "inside"] += 1;
            }
          }
        }
        if (pageNumber < 2) await page.click("#next");
      }
      assert.ok(seen.inside > 0 && seen.outside > 0, "the fixture has colours inside and outside sRGB");

      // The plot's legend shows the plotted patch's two swatches and says what they are.
      const { svg } = await imageSvg(page, "#plot img");
      const legend = await page.evaluate((text) => {
        const root = new DOMParser().parseFromString(text, "image/svg+xml").documentElement;
        return { colours: Array.from(root.querySelectorAll("g.swatches g.swatch"), (g) => g.dataset.colour),
          words: root.querySelector("g.swatches").textContent };
      }, svg);
      const first = worstPatch(patches);
      const hex = (at) => `#${Array.from(patches.swatches.subarray(at, at + 3), (b) => b.toString(16).padStart(2, "0")).join("")}`;
      assert.deepEqual(legend.colours, [hex(8 * first), hex(8 * first + 4)]);
      assert.match(legend.words, /before.*after.*sRGB \(D65, Bradford\)/);
    });

    await t.test("several files convert, each with its summary and its download, and download all at once", {
      skip: nativeCli ? false : "TARVIK_NATIVE_CLI names no native tarvik-convert (ctest sets it)",
    }, async () => {
      const names = ["measurements_380_730.cgats", "measurements_400_700.csv", "measurements_360_750.tsv"];
      const expected = names.map((file) => native(examples, file, ["--from", "1", "--to", "2"]));
      await pickFiles(page, names.map((file) => join(examples, file)));
      assert.equal(await page.locator("#files li").count(), 3);
      for (const [i, file] of names.entries()) {
        const summary = await page.textContent(`#files li:nth-child(${i + 1}) .summary`);
        for (const line of expected[i].stderr.trimEnd().split("\n")) {
          assert.ok(summary.includes(line.replace("tarvik-convert: ", "")), `${file}: ${summary}`);
        }
        const download = await downloadOf(page, `#files li:nth-child(${i + 1}) button.download`);
        assert.equal(download.suggestedFilename(), file.replace(/\.(\w+)$/, "-converted.$1"));
        const saved = join(scratch, `one-${i}`);
        await download.saveAs(saved);
        assert.ok(readFileSync(saved).equals(expected[i].output), file);
      }
      // The first is shown; "Show" shows another.
      assert.match(await page.textContent("#file-status"), /^measurements_380_730\.cgats: /);
      await page.click("#files li:nth-child(2) button.show");
      assert.match(await page.textContent("#file-status"), /^measurements_400_700\.csv: /);
      assert.equal(await page.textContent("#report"), expected[1].stderr.trimEnd());

      const downloads = [];
      const collect = (d) => downloads.push(d);
      page.on("download", collect);
      await page.click("#download-all");
      await page.waitForFunction(() => true);
      for (let waited = 0; downloads.length < 3 && waited < 100; ++waited) await new Promise((r) => setTimeout(r, 50));
      page.off("download", collect);
      assert.deepEqual(downloads.map((d) => d.suggestedFilename()), names.map((f) => f.replace(/\.(\w+)$/, "-converted.$1")));
      for (const [i, d] of downloads.entries()) {
        const saved = join(scratch, `all-${i}`);
        await d.saveAs(saved);
        assert.ok(readFileSync(saved).equals(expected[i].output), names[i]);
      }
    });

    await t.test("the file options are the option table's, with its words, and convert as the command line's", {
      skip: nativeCli ? false : "TARVIK_NATIVE_CLI names no native tarvik-convert (ctest sets it)",
    }, async () => {
      const wanted = FILE_OPTIONS.filter((o) => !["from", "to", "condition", "patch"].includes(o.name));
      const controls = await page.$$eval("#file-options select, #file-options input", (elements) => elements.map((e) => ({
        id: e.id, type: e.type, value: e.value,
        // A select's (after "not given"), or the names a text input offers.
        choices: e.tagName === "SELECT" ? Array.from(e.options, (o) => o.value).slice(1)
          : e.list ? Array.from(e.list.options, (o) => o.value) : null,
        hint: document.getElementById(e.getAttribute("aria-describedby")).textContent,
        label: e.labels[0].textContent,
      })));
      await openOptions(page);
      assert.deepEqual(controls.map((c) => c.id), wanted.map((o) => o.name));
      for (const [i, option] of wanted.entries()) {
        assert.equal(controls[i].hint, option.option);
        assert.ok(controls[i].label.includes(option.caption), option.name);
        assert.deepEqual(controls[i].choices, option.choices ? option.choices.map(String) : null, option.name);
        if (option.kind === "flag") assert.equal(controls[i].type, "checkbox");
        if (option.default !== undefined) assert.equal(controls[i].value, String(option.default), option.name);
      }
      // 380-780 nm needs a range; then the colorimetry carried through too.
      const example = "measurements_380_780.cgats";
      await pickFiles(page, [join(examples, example)]);
      const args = ["--from", "1", "--to", "2"];
      const set = async (control, value) => {
        if (value === true) return page.check(control);
        if (await page.$eval(control, (e) => e.tagName === "SELECT")) return page.selectOption(control, value);
        await page.fill(control, value);
        return page.press(control, "Tab");
      };
      for (const [control, value, flags] of [["#range", "400-700", ["--range", "400-700"]],
        ["#keepColorimetry", true, ["--keep-colorimetry"]], ["#decimals", "3", ["--decimals", "3"]]]) {
        await converted(page, () => set(control, value));
        args.push(...flags);
        const expected = native(examples, example, args);
        assert.equal(expected.status, 0, expected.stderr);
        // The command line's warnings, but for the options they name: this page's controls, as the case table has them.
        let shown = expected.stderr.trimEnd();
        for (const [program, , , caption] of convertFileCases.warnings.flatMap((warning) => warning.names)) {
          shown = shown.replaceAll(program, caption);
        }
        if (control === "#keepColorimetry") {
          assert.match(shown, /spectra \("Keep the file's colorimetric values as they are"\): LAB_L/);
        }
        assert.equal(await page.textContent("#report"), shown, control);
        const download = await downloadOf(page, "#files li:nth-child(1) button.download");
        const saved = join(scratch, "with-option");
        await download.saveAs(saved);
        assert.ok(readFileSync(saved).equals(expected.output), control);
      }
      await converted(page, () => set("#decimals", "own"));
      await converted(page, () => page.uncheck("#keepColorimetry"));
      await converted(page, () => page.selectOption("#range", ""));
    });

    await t.test("a file of 100,000 patches converts and shows one page of rows", {
      skip: name === "file://" ? false : "measured once, from file://",
    }, async () => {
      const path = join(scratch, "hundred-thousand.cgats");
      writeFileSync(path, patchCgats(100000));
      const started = Date.now();
      await pickFiles(page, [path]);
      await page.waitForSelector("#histogram img");
      const seconds = (Date.now() - started) / 1000;
      const dom = await page.evaluate(() => ({
        characters: document.documentElement.outerHTML.length,
        nodes: document.getElementsByTagName("*").length,
      }));
      // Measured, not asserted: the timing is the machine's (see docs/web.md).
      t.diagnostic(`100,000 patches (${(readFileSync(path).length / 1e6).toFixed(1)} MB): shown in ${seconds.toFixed(2)} s; ` +
        `DOM ${dom.nodes} elements, ${(dom.characters / 1e3).toFixed(1)} kB of HTML`);
      assert.equal(await page.textContent("#page-status"), `patches 1–${PAGE_ROWS} of 100000`);
      assert.equal(await page.locator("#differences tbody tr").count(), PAGE_ROWS);
      // A screenful: the table's page, not the file, sets the DOM's size.
      assert.ok(dom.nodes < 1000, `${dom.nodes} elements`);
      await page.fill("#search", "P99999");
      assert.deepEqual((await tableRows(page)).map((row) => row.split(",").slice(0, 2).join(",")), ["P99999,99999"]);
      await page.fill("#search", "");
    });

    await t.test("the command line's HTML report opens in Chromium: no script, no error, nothing fetched", {
      skip: nativeCli && name === "file://" ? false : "once, from file://, with the native tarvik-convert",
    }, async () => {
      await manyPatches(60);
      const report = join(scratch, "report.html");
      const run = spawnSync(nativeCli, ["--from", "1", "--to", "2", "many.csv", "-o", "out.csv", "--report", "report.html"],
        { cwd: scratch, encoding: "utf8" });
      assert.equal(run.status, 0, run.stderr);
      const opened = await context.newPage();
      const problems = [];
      const requests = [];
      opened.on("pageerror", (error) => problems.push(error.message));
      opened.on("console", (message) => problems.push(`console ${message.type()}: ${message.text()}`));
      opened.on("request", (request) => requests.push(request.url()));
      await opened.goto(pathToFileURL(report).href);
      const shown = await opened.evaluate(() => ({
        scripts: document.scripts.length,
        pictures: Array.from(document.querySelectorAll("svg.histogram, figure.plot > svg"), (svg) => svg.getBoundingClientRect().width),
        rows: document.querySelectorAll("table.worst tbody tr").length,
        swatches: document.querySelectorAll("table.worst svg.swatch-pair").length,
      }));
      assert.deepEqual(problems, []);
      assert.deepEqual(requests, [pathToFileURL(report).href]);
      assert.equal(shown.scripts, 0);
      assert.equal(shown.pictures.length, 2);
      assert.ok(shown.pictures.every((width) => width > 300), `${shown.pictures}`);
      assert.equal(shown.rows, 20);
      assert.equal(shown.swatches, 20);
      if (process.env.TARVIK_REPORT_SCREENSHOT) {
        await opened.setViewportSize({ width: 900, height: 1200 });
        await opened.screenshot({ path: process.env.TARVIK_REPORT_SCREENSHOT, fullPage: false });
      }
      await opened.close();
    });

    await t.test("the keyboard reaches every control in order; Enter and Space on the drop zone open the picker", async () => {
      await pickFiles(page, [join(examples, "measurements_380_730.cgats")]);
      const options = FILE_OPTIONS.filter((o) => !["from", "to", "condition", "patch"].includes(o.name)).map((o) => o.name);
      // One file: its Show and Download; the table's sort buttons, one
      // button a patch, and the pager's buttons, disabled on a single page.
      // The file options once their disclosure is open.
      await openOptions(page);
      const expected = ["drop-zone", "file-input", "from", "to", "condition", "show", "download",
        "threshold", "search", "sort patch", "sort data row", "sort ΔE76", "sort ΔE2000",
        ...Array(6).fill("pick"), "options-summary", ...options,
        "compare-zone-a", "compare-zone-b", "compare-input-a", "compare-input-b",
        ...(await node()).COMPARE_OPTIONS.map((o) => `compare-${o.name}`), "curve", "demo", "convert"];
      await page.focus("#drop-zone");
      const order = ["drop-zone"];
      while (order.length < expected.length) {
        await page.keyboard.press("Tab");
        order.push(await page.evaluate(() => {
          const e = document.activeElement;
          return e.id || (e.classList.contains("sort") ? `sort ${e.textContent}` : e.className);
        }));
      }
      assert.deepEqual(order, expected);
      // Enter on a patch plots it; Enter on a column sorts by it.
      await page.focus("#differences tbody tr:nth-child(2) button.pick");
      const second = await page.textContent("#differences tbody tr:nth-child(2) button.pick");
      await page.keyboard.press("Enter");
      await page.waitForFunction((id) => document.querySelector("#plot img")?.alt.startsWith(`patch ${id} `), second);
      await page.focus('#differences th[data-key="row"] button');
      await page.keyboard.press("Enter");
      assert.equal(await page.getAttribute('#differences th[data-key="row"]', "aria-sort"), "ascending");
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

    await t.test("two files compare as tarvik-compare compares them: its summary, the report's pictures, the worst patches, both reports", {
      skip: nativeCompare ? false : "TARVIK_NATIVE_CLI names no native build (ctest sets it)",
    }, async () => {
      const directory = join(examples, "compare");
      const [a, b] = ["instrument_a.cgats", "instrument_b.cgats"];
      const program = (args, env = {}) => spawnSync(nativeCompare, [...args, "--report", join(scratch, "native-compare.csv"), a, b],
        { cwd: directory, encoding: "utf8", env: { ...process.env, ...env } });
      const bytes = (name) => new Uint8Array(readFileSync(join(directory, name)));
      const compared = async (action) => {
        const seen = await page.evaluate(() => document.body.dataset.compared ?? "0");
        await action();
        await page.waitForFunction((was) => (document.body.dataset.compared ?? "0") !== was, seen, { timeout: 60000 });
      };
      // The options' controls: the program's table, captioned in words, its option names the hints.
      const ts = await node();
      const labels = await page.$$eval("#compare-options label", (elements) => elements.map((label) =>
        ({ hint: label.querySelector(".hint").textContent, title: label.title })));
      assert.deepEqual(labels, ts.COMPARE_OPTIONS.map((o) => ({ hint: o.option, title: o.help })));

      await compared(() => page.setInputFiles("#compare-input-a", join(directory, a)));
      assert.equal(await page.textContent("#compare-status"), "choose file B too");
      assert.equal(await page.isVisible("#compare-results"), false);
      // Dropped on its zone, as a file picked; Enter on either zone opens its picker.
      await compared(() => page.evaluate(([name, text]) => {
        const transfer = new DataTransfer();
        transfer.items.add(new File([text], name));
        document.getElementById("compare-zone-b").dispatchEvent(
          new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true }));
      }, [b, readFileSync(join(directory, b), "latin1")]));
      assert.equal(await page.textContent("#compare-name-b"), b);
      await page.evaluate(() => {
        window.comparePickers = [];
        for (const which of ["a", "b"]) {
          document.getElementById(`compare-input-${which}`).click = () => window.comparePickers.push(which);
        }
      });
      for (const which of ["a", "b"]) {
        await page.focus(`#compare-zone-${which}`);
        await page.keyboard.press("Enter");
      }
      assert.deepEqual(await page.evaluate(() => window.comparePickers), ["a", "b"]);
      for (const [options, args] of [[{}, []], [{ convert: "B", from: "1", to: "0" }, ["--convert", "B", "--from", "1", "--to", "0"]]]) {
        for (const [name, value] of Object.entries(options)) {
          await compared(() => page.selectOption(`#compare-${name}`, value));
        }
        const expected = program(args);
        assert.ok(expected.status === 0 || expected.status === 1, expected.stderr);
        assert.equal(await page.textContent("#compare-summary"), expected.stderr);
        assert.equal(await page.textContent("#compare-status"), expected.status === 0
          ? `${a} and ${b} agree within ΔE2000 1` : `${a} and ${b} differ by more than ΔE2000 1`);
        const csv = await downloadOf(page, "#compare-download-csv");
        assert.equal(csv.suggestedFilename(), "instrument_a-vs-instrument_b.csv");
        await csv.saveAs(join(scratch, "page-compare.csv"));
        assert.ok(readFileSync(join(scratch, "page-compare.csv")).equals(readFileSync(join(scratch, "native-compare.csv"))),
          `the CSV report ${JSON.stringify(options)}`);
        // The HTML report as the package and the program write it at the page's moment.
        const written = Number(await page.getAttribute("#compare-download-html", "data-written"));
        const html = await downloadOf(page, "#compare-download-html");
        assert.equal(html.suggestedFilename(), "instrument_a-vs-instrument_b.html");
        await html.saveAs(join(scratch, "page-compare.html"));
        const result = ts.compareFiles(bytes(a), bytes(b), { ...options, nameA: a, nameB: b, written });
        assert.equal(readFileSync(join(scratch, "page-compare.html"), "utf8"), result.html);
        const nativePage = spawnSync(nativeCompare, [...args, "--report", join(scratch, "native-compare.html"), a, b],
          { cwd: directory, encoding: "utf8", env: { ...process.env, SOURCE_DATE_EPOCH: String(written) } });
        assert.ok(nativePage.status === 0 || nativePage.status === 1, nativePage.stderr);
        assert.equal(readFileSync(join(scratch, "page-compare.html"), "utf8"),
          readFileSync(join(scratch, "native-compare.html"), "utf8"), "the HTML report");
        // The report's figures (histograms, the a*b* scatter) as images, and its table of the
        // patches that differ most, swatches of A and B as images.
        const figures = [...result.html.matchAll(/<figure[^>]*>\s*<svg[^>]*aria-label="([^"]*)"/g)].map((m) => m[1]);
        assert.equal(figures.length, options.convert ? 3 : 2);
        const unescape = (text) => text.replace(/&lt;/g, "<").replace(/&gt;/g, ">").replace(/&quot;/g, '"').replace(/&amp;/g, "&");
        assert.deepEqual(await page.$$eval("#compare-pictures img", (images) => images.map((i) => i.alt)), figures.map(unescape));
        const table = result.html.slice(result.html.indexOf('<table class="worst">'), result.html.indexOf("</table>"));
        const rows = [...table.matchAll(/<tr data-row-a[^>]*>([\s\S]*?)<\/tr>/g)].map((m) =>
          [...m[1].matchAll(/<td>([\s\S]*?)<\/td>/g)].map((cell) => {
            const label = /^<svg[^>]*aria-label="([^"]*)"/.exec(cell[1]);
            return label ? `image: ${unescape(label[1])}` : unescape(cell[1].replace(/<[^>]*>/g, ""));
          }));
        assert.equal(rows.length, 6);
        assert.deepEqual(await page.$$eval("#compare-worst tbody tr", (trs) => trs.map((tr) => Array.from(tr.cells, (cell) =>
          (cell.querySelector("img") ? `image: ${cell.querySelector("img").alt}` : cell.textContent)))), rows);
        // The worst pair first, after conversion when there was one.
        const by = (result.patches.after ?? result.patches.before).de2000;
        const worst = result.patches.names[[...by.keys()].reduce((w, i) => (by[i] > by[w] ? i : w), 0)];
        assert.equal(rows[0][1], worst);
      }
      // Its refusal, as the program prints it; the options as they were chosen stay.
      await compared(() => page.selectOption("#compare-to", ""));
      assert.equal(await page.textContent("#compare-status"), 'tarvik-compare: convert needs to, the standard to convert to');
      assert.equal(await page.isVisible("#compare-results"), false);
      for (const name of ["convert", "from"]) await compared(() => page.selectOption(`#compare-${name}`, ""));
      await compared(() => page.setInputFiles("#compare-input-b", join(examples, "measurements_400_700.csv")));
      let refused = null;
      try {
        ts.compareFiles(bytes(a), new Uint8Array(readFileSync(join(examples, "measurements_400_700.csv"))),
          { nameA: a, nameB: "measurements_400_700.csv" });
      } catch (error) {
        refused = error;
      }
      assert.ok(refused instanceof tarvik.FileError);
      assert.equal(await page.textContent("#compare-status"), `tarvik-compare: ${refused.pageMessage}`);
      assert.equal(await page.$eval("#compare-status", (e) => e.classList.contains("error")), true);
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
