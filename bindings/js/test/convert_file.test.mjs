// convertFile() against the native tarvik-convert (TARVIK_NATIVE_CLI, set by
// ctest): the converted file, the plot, the --report rows, the warnings and
// summaries, and every refusal's words, byte for byte; then the options'
// own type and range checks.
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, test } from "node:test";

import { runNativeCli } from "./support/native_cli.mjs";
import { tarvik } from "./support/package.mjs";
import { FILE_OPTIONS, FORMATS, ILLUMINANTS } from "../src/facts.js";

// One time for both sides' report facts (the CLI inherits it).
process.env.SOURCE_DATE_EPOCH = "1700000000";
const ts = await tarvik.load();
const nativeCli = process.env.TARVIK_NATIVE_CLI;
const examples = new URL("../../../examples/", import.meta.url).pathname;
const scratch = mkdtempSync(join(tmpdir(), "tarvik-convert-file-"));
after(() => rmSync(scratch, { recursive: true, force: true }));
const needsCli = {
  skip: nativeCli ? false : "TARVIK_NATIVE_CLI names no native tarvik-convert (ctest sets it)",
};

// The CLI's arguments for convertFile's options, by the option table's facts.
function cliArguments(options) {
  const args = [];
  for (const { name, kind, option, default: fallback } of FILE_OPTIONS) {
    const value = options[name] ?? fallback;
    if (value === undefined || (kind === "flag" && !value)) continue;
    args.push(...(kind === "flag" ? [option] : [option, String(value)]));
  }
  return args;
}

// "a, b or c", as the refusals list the facts.
const listed = (names, last) => `${names.slice(0, -1).join(", ")} ${last} ${names.at(-1)}`;

// Runs the CLI in `directory` on `name`, as convertFile is given it.
function native(directory, name, options) {
  assert.ok(existsSync(nativeCli), `no tarvik-convert at ${nativeCli}: build the release preset first`);
  return runNativeCli(nativeCli, scratch, directory, name, cliArguments(options));
}

function assertSameAsCli(directory, name, options) {
  const expected = native(directory, name, options);
  assert.equal(expected.status, 0, expected.stderr);
  const { output, report } = ts.convertFile(new Uint8Array(readFileSync(join(directory, name))),
    { ...options, name });
  const what = `${name} ${JSON.stringify(options)}`;
  assert.ok(Buffer.from(output).equals(expected.output), `${what}: the converted file`);
  assert.equal(report.patch.plot, expected.plot.toString("utf8"), `${what}: the plot`);
  // convertFile writes no file, so its facts name no output; the rest is the program's.
  const withoutOutput = expected.report.toString("utf8").replace(/ output=[^ ,\n]*/, "");
  assert.equal(report.differences, withoutOutput, `${what}: the report`);
  assert.match(report.differences, /^patch,data_row,DE76,DE2000,TARVIK_REPORT input=\S+ input_sha256=[0-9a-f]{64} /);
  const messages = [...report.warnings.map((w) => `tarvik-convert: warning: ${w}`),
    ...report.summaries.map((s) => `tarvik-convert: ${s}`)];
  assert.deepEqual(messages, warningsInHostWords(expected.stderr, "js"), `${what}: messages`);
  assert.deepEqual(report.pageWarnings.map((w) => `tarvik-convert: warning: ${w}`),
    warningsInHostWords(expected.stderr, "page").filter((line) => line.startsWith("tarvik-convert: warning: ")),
    `${what}: the page's warnings`);
  return report;
}

const exampleFiles = readdirSync(examples).filter((file) => /^measurements_.*\.(cgats|csv|tsv)$/.test(file));
// The cases the Python convert_file is checked with too.
const cases = JSON.parse(readFileSync(new URL("../../convert_file_cases.json", import.meta.url), "utf8"));

// The hosts in the order of a refusal's "names": how each says an option.
const HOSTS = ["program", "python", "js", "page"];

// The program's `message` with the options `names` lists as `host` says them.
function inHostWords(message, names, host) {
  for (const words of names ?? []) {
    assert.ok(message.includes(words[0]), `${words[0]} in ${message}`);
    message = message.replaceAll(words[0], words[HOSTS.indexOf(host)]);
  }
  return message;
}

// The program's messages, the options its warnings name as `host` says
// them: as the warning cases name them (the cases below hold each to it).
function warningsInHostWords(stderr, host) {
  const names = cases.warnings.flatMap((warning) => warning.names);
  return stderr.split("\n").filter((line) => line !== "").map((line) => (!line.startsWith("tarvik-convert: warning: ")
    ? line : names.reduce((said, words) => said.replaceAll(words[0], words[HOSTS.indexOf(host)]), line)));
}

// Every option `message` names as a host other than `host` would say it:
// the command line's --spectral-scale, Python's spectral_scale=, this
// package's spectralScale: and the page's "Spectral values are ...".
function otherHostsSpellings(message, host) {
  const spellings = [[/--help\b/g, "program"]];
  for (const { name, option, caption } of FILE_OPTIONS) {
    const python = name.replace(/[A-Z]/g, (upper) => `_${upper.toLowerCase()}`) + (name === "from" || name === "to" ? "_standard" : "");
    spellings.push([new RegExp(`${option}\\b`, "g"), "program"], [new RegExp(`\\b${python}=`, "g"), "python"],
      [new RegExp(`\\b${name}:`, "g"), "js"], [`"${caption}"`, "page"]);
  }
  return spellings.filter(([, who]) => who !== host)
    .flatMap(([spelling]) => (typeof spelling === "string" ? (message.includes(spelling) ? [spelling] : [])
      : message.match(spelling) ?? []));
}

// A refused file of the table, as Latin-1 text.
function refusedText({ base, edits, text }) {
  if (text !== undefined) return text;
  let content = readFileSync(join(examples, base), "latin1");
  for (const [find, replacement] of edits) {
    assert.ok(content.includes(find), `${base} holds ${JSON.stringify(find)}`);
    content = content.replace(find, () => replacement);
  }
  return content;
}

test("every example file under every conversion comes out as tarvik-convert writes it", needsCli, () => {
  assert.equal(exampleFiles.length, 4);
  const { standards, conditions, options_by_file: byFile } = cases.examples;
  for (const name of exampleFiles) {
    for (const from of standards) {
      for (const to of standards) {
        for (const condition of conditions) {
          assertSameAsCli(examples, name, { from, to, condition, ...byFile[name] });
        }
      }
    }
  }
});

test("colorimetry, range, format and patch options act as the command line's do", needsCli, () => {
  for (const [name, options] of cases.options) assertSameAsCli(examples, name, options);
  const report = assertSameAsCli(examples, "measurements_380_730.cgats", { from: 1, to: 2, patch: "A3" });
  assert.equal(report.patch.id, "A3");
  assert.deepEqual([report.patch.wavelengths[0], report.patch.wavelengths.length], [380, 36]);
  assert.ok(report.patch.before instanceof Float64Array && report.patch.after.length === 36);
  assert.equal(report.deltaE.length, 6);
  assert.deepEqual(Object.keys(report.deltaE[2]), ["patch", "row", "de76", "de2000"]);
  assert.equal(report.deltaE[2].patch, "A3");
  assert.equal(report.deltaE[2].de2000.toFixed(2), report.patch.deltaE2000.toFixed(2));
});

test("layouts the examples lack (decimal commas among them) act as the command line's do", needsCli, () => {
  for (const { name, text, options } of cases.files) {
    writeFileSync(join(scratch, name), text, "latin1");
    assertSameAsCli(scratch, name, options);
  }
});

test("--grid 10 and a wavelength a row act as the command line's do", needsCli, () => {
  const rows = ["wavelength,A1,B 2"];
  for (let nm = 380; nm <= 730; nm += 5) rows.push(`${nm},${(0.1 + nm / 1000).toFixed(4)},${(0.9 - nm / 1000).toFixed(4)}`);
  writeFileSync(join(scratch, "rows.csv"), rows.join("\n") + "\n");
  assertSameAsCli(scratch, "rows.csv", { from: 1, to: 2, grid: 10, patch: "B 2" });
  assertSameAsCli(scratch, "rows.csv", { from: 2, to: 0, grid: 10, format: "wavelengths" });
  assert.throws(() => ts.convertFile(new Uint8Array(readFileSync(join(scratch, "rows.csv"))), { from: 1, to: 2, grid: 5 }),
    RangeError);
  assert.throws(() => ts.convertFile(new Uint8Array(readFileSync(join(scratch, "rows.csv"))), { from: 1, to: 2, name: "rows.csv" }),
    (error) => error instanceof tarvik.FileError && /grid: 10 converts/.test(error.message));
});

test("patch names with quotes, commas and line breaks come through the report's rows", needsCli, () => {
  const csv = readFileSync(join(examples, "measurements_400_700.csv"), "utf8")
    .replace("P01,", '"A ""x"", y",').replace("P02,", '"two\nlines",');
  writeFileSync(join(scratch, "quoted.csv"), csv);
  const report = assertSameAsCli(scratch, "quoted.csv", { from: 1, to: 2, patch: 2 });
  assert.deepEqual(report.deltaE.slice(0, 3).map((d) => [d.patch, d.row]),
    [['A "x", y', 1], ["two\nlines", 2], ["P03", 3]]);
  assert.equal(report.patch.id, "two\nlines");
});

test("warnings are the command line's, but for the options they name: convertFile's, and the page's controls", needsCli, () => {
  for (const warning of cases.warnings) {
    const { name, options } = warning;
    writeFileSync(join(scratch, name), refusedText(warning), "latin1");
    const report = assertSameAsCli(scratch, name, options);
    const said = native(scratch, name, options).stderr.split("\n")
      .filter((line) => line.startsWith("tarvik-convert: warning: "))
      .map((line) => line.slice("tarvik-convert: warning: ".length));
    assert.equal(said.length, 1, name);
    assert.deepEqual(report.warnings, [inHostWords(said[0], warning.names, "js")], name);
    assert.deepEqual(report.pageWarnings, [inHostWords(said[0], warning.names, "page")], name);
    assert.deepEqual(otherHostsSpellings(report.warnings[0], "js"), [], report.warnings[0]);
    // Not the prose's "observer:" ("no illuminant or observer: ..."), which reads as convertFile's.
    assert.deepEqual(otherHostsSpellings(report.pageWarnings[0], "page").filter((s) => !s.endsWith(":")), [],
      report.pageWarnings[0]);
  }
});

test("a file the converter refuses throws FileError in the command line's words", needsCli, () => {
  for (const refusal of cases.refusals) {
    const { name, options } = refusal;
    const text = refusedText(refusal);
    writeFileSync(join(scratch, name), text, "latin1");
    const expected = native(scratch, name, options);
    assert.equal(expected.status, 1, `${name}: tarvik-convert refuses it`);
    assert.throws(() => ts.convertFile(new Uint8Array(Buffer.from(text, "latin1")), { ...options, name }),
      (error) => {
        assert.ok(error instanceof tarvik.FileError, `${name}: ${error}`);
        // The command line's words, but for the options: convertFile's, and the page's controls.
        assert.equal(`tarvik-convert: ${error.message}\n`, inHostWords(expected.stderr, refusal.names, "js"), name);
        assert.equal(`tarvik-convert: ${error.pageMessage}\n`, inHostWords(expected.stderr, refusal.names, "page"), name);
        assert.deepEqual(otherHostsSpellings(error.message, "js"), [], error.message);
        assert.deepEqual(otherHostsSpellings(error.pageMessage, "page"), [], error.pageMessage);
        return true;
      });
  }
});

test("wrong options throw TypeError or RangeError before anything is read", () => {
  const bytes = new Uint8Array(readFileSync(join(examples, "measurements_380_730.cgats")));
  const cases = [
    [() => ts.convertFile("text", { from: 1, to: 2 }), TypeError, /Uint8Array, not string/],
    [() => ts.convertFile(bytes), TypeError, /options must be an object/],
    [() => ts.convertFile(bytes, { from: "1", to: 2 }), TypeError, /from must be an integer/],
    [() => ts.convertFile(bytes, { from: 1 }), TypeError, /to must be an integer/],
    [() => ts.convertFile(bytes, { from: 1, to: 3 }), RangeError,
      /^no conversion from standard 1 to standard 3 under condition 0$/],
    [() => ts.convertFile(bytes, { from: 1, to: 2, condition: 2 ** 40 }), RangeError, /32-bit/],
    [() => ts.convertFile(bytes, { from: 1, to: 2, format: "xml" }), RangeError,
      new RegExp(`^format takes ${FORMATS.join(", ")}, not 'xml'$`)],
    [() => ts.convertFile(bytes, { from: 1, to: 2, range: "390-700" }), RangeError, /range takes/],
    [() => ts.convertFile(bytes, { from: 1, to: 2, illuminant: "D99" }), RangeError,
      new RegExp(`^illuminant takes ${listed(ILLUMINANTS, "and")}, not 'D99'$`)],
    [() => ts.convertFile(bytes, { from: 1, to: 2, observer: 5 }), RangeError, /^observer takes 2 or 10/],
    [() => ts.convertFile(bytes, { from: 1, to: 2, observer: [2] }), TypeError, /observer must be a string/],
    [() => ts.convertFile(bytes, { from: 1, to: 2, spectralScale: 10 }), RangeError, /spectralScale takes 1/],
    [() => ts.convertFile(bytes, { from: 1, to: 2, keepColorimetry: 1 }), TypeError, /boolean/],
    [() => ts.convertFile(bytes, { from: 1, to: 2, name: 7 }), TypeError, /name must be a string/],
    [() => ts.convertFile(bytes, { from: 1, to: 2, patch: "A\u00001" }), RangeError, /NUL/],
  ];
  for (const [call, type, message] of cases) assert.throws(call, { name: type.name, message });
});

test("a file without a name is called input; equal standards copy it", () => {
  const bytes = new TextEncoder().encode("SampleID,400nm\nP1,abc\n");
  assert.throws(() => ts.convertFile(bytes, { from: 1, to: 2 }), { name: "FileError", message: /^input: found 1 spectral bands/ });
  const cgats = new Uint8Array(readFileSync(join(examples, "measurements_380_730.cgats")));
  const copied = ts.convertFile(cgats, { from: 2, to: 2 });
  assert.ok(copied.output.length > cgats.length, "the copy records itself");
  assert.deepEqual(Array.from(copied.report.patch.after), Array.from(copied.report.patch.before));
  assert.deepEqual([copied.report.format, copied.report.cgats], ["cgats", true]);
  const csv = ts.convertFile(new Uint8Array(readFileSync(join(examples, "measurements_400_700.csv"))), { from: 2, to: 2 });
  assert.deepEqual([csv.report.format, csv.report.cgats], ["csv", false]);
});

// A file converted once, as tarvik-convert writes it.
function convertedOnce(name, from, to) {
  const { output } = ts.convertFile(new Uint8Array(readFileSync(join(examples, name))), { from, to, name });
  const once = `once-${name}`;
  writeFileSync(join(scratch, once), output);
  return once;
}

test("a converted file is converted from the standard its record names, or refused", needsCli, () => {
  for (const name of ["measurements_380_730.cgats", "measurements_400_700.csv"]) {
    const once = convertedOnce(name, 1, 2);
    const report = assertSameAsCli(scratch, once, { to: 0 });
    assert.equal(report.from, 2, `${once}: converted from its record's standard`);
    assertSameAsCli(scratch, once, { from: 2, to: 0 });
    const bytes = new Uint8Array(readFileSync(join(scratch, once)));
    // A contradicting `from`, and a file that records nothing without one:
    // the command line's words with `from:` for --from, its status 1 and 2.
    const fromNames = cases.refusals.find((refusal) => refusal.name === "converted-already.cgats").names;
    const seeHelp = [" (see --help)", "", " (see convertFile in the package's README)", ""];
    const refusals = [
      [once, bytes, { from: 1, to: 2 }, 1, tarvik.FileError, /converted to standard 2 already/],
      [name, new Uint8Array(readFileSync(join(examples, name))), { to: 2 }, 2, TypeError,
        /so from: is needed \(see convertFile in the package's README\)$/],
    ];
    for (const [file, input, options, status, type, words] of refusals) {
      const expected = runNativeCli(nativeCli, scratch, file === once ? scratch : examples, file,
        cliArguments(options));
      assert.equal(expected.status, status, `${file}: ${expected.stderr}`);
      assert.throws(() => ts.convertFile(input, { ...options, name: file }), (error) => {
        assert.ok(error instanceof type, `${file}: ${error}`);
        assert.match(error.message, words);
        const names = status === 2 ? [...fromNames, seeHelp] : fromNames;
        assert.equal(`tarvik-convert: ${error.message}\n`, inHostWords(expected.stderr, names, "js"), file);
        assert.equal(`tarvik-convert: ${error.pageMessage}\n`, inHostWords(expected.stderr, names, "page"), file);
        assert.deepEqual(otherHostsSpellings(error.message, "js"), []);
        return true;
      });
    }
  }
});

test("decimals keep and N write the values as the command line does", needsCli, () => {
  // Cells in fixed and exponent form, percent and fractions, and a spike
  // whose neighbours come out just below zero.
  const bands = Array.from({ length: 31 }, (_, i) => 400 + 10 * i);
  const cell = (i, row) => [`${(0.5 + i / 100).toFixed(4)}`, `${(1.5 + i / 10).toFixed(3)}e-2`,
    `${(40 + i).toFixed(1)}`, i === 8 ? "0.0010" : "0.0000"][row];
  const csv = `SampleID,${bands.map((nm) => `${nm}nm`).join(",")}\n` +
    [0, 1, 2, 3].map((row) => `S${row},${bands.map((_, i) => cell(i, row)).join(",")}\n`).join("");
  writeFileSync(join(scratch, "forms.csv"), csv);
  for (const decimals of ["keep", 0, 4, 17, "shortest"]) {
    const report = assertSameAsCli(scratch, "forms.csv", { from: 1, to: 2, decimals });
    assert.equal(report.rows, 4);
    assertSameAsCli(examples, "measurements_380_730.cgats", { from: 1, to: 2, decimals });
  }
  const { output } = ts.convertFile(new TextEncoder().encode(csv), { from: 1, to: 2, decimals: "keep" });
  const rows = new TextDecoder().decode(output).split("\n").slice(1, 5).map((line) => line.split(","));
  assert.match(rows[1][1], /^\d\.\d{3}e-\d$/, "an exponent-form cell keeps its form");
  assert.ok(rows[3].every((text) => !text.startsWith("-0.0")), "no negative zero");
  for (const [value, type, words] of [
    [18, RangeError, /^decimals takes own, keep, shortest or a number of decimals from 0 to 17, not '18'$/],
    ["short", RangeError, /not 'short'/],
    [2.5, TypeError, /decimals must be an integer/],
  ]) {
    assert.throws(() => ts.convertFile(new TextEncoder().encode(csv), { from: 1, to: 2, decimals: value }),
      { name: type.name, message: words });
  }
});
