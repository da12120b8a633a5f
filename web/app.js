// The converter page: one curve typed or pasted, or a measurement file
// dropped or picked, converted in the browser by tarvik-standard.js.
(function () {
  "use strict";
  const $ = (id) => document.getElementById(id);
  // The codes, grids and names come with tarvik-standard.js (the package's
  // generated facts); the page lists them as they are.
  const DEFAULTS = { from: 1, to: 2, condition: 0 };
  // --decimals' names (the option table's), and a few numbers of decimals.
  const DECIMALS_WORDS = { shortest: "shortest exact form", keep: "the file's own decimals" };
  const DECIMALS_LISTED = 6;

  function listFacts() {
    const { STANDARDS, CONDITIONS, ILLUMINANTS, OBSERVERS, GRID_FIRST_NM, GRID_STEP_NM, FILE_OPTIONS } = TarvikStandard;
    for (const [id, codes] of [["from", STANDARDS], ["to", STANDARDS], ["condition", CONDITIONS]]) {
      $(id).replaceChildren(...codes.map((code) => new Option(String(code), String(code))));
      if (codes.includes(DEFAULTS[id])) $(id).value = String(DEFAULTS[id]);
    }
    // A file converted before names the standard it is in.
    $("from").append(new Option("as the file records", ""));
    const decimals = FILE_OPTIONS.find((option) => option.name === "decimals");
    $("decimals").replaceChildren(
      ...decimals.choices.map((name) => new Option(DECIMALS_WORDS[name] || name, name)),
      ...Array.from({ length: DECIMALS_LISTED + 1 }, (_, n) => new Option(`${n} decimals`, String(n))));
    $("decimals").value = decimals.default;
    $("illuminant").append(...ILLUMINANTS.map((name) => new Option(name, name)));
    $("observer").append(...OBSERVERS.map((angle) => new Option(`${angle}°`, angle)));
    const grids = Object.entries(GRID_FIRST_NM).map(([count, first]) =>
      `${count} (${first}–${first + GRID_STEP_NM * (count - 1)} nm)`);
    $("grids").textContent = `${GRID_STEP_NM} nm apart: ${grids.slice(0, -1).join(", ")} or ${grids.at(-1)}`;
  }

  let ts = null;
  let source = null; // { bytes, name } of the last file dropped or picked
  let converted = null; // { bytes, name } of its conversion

  function showError(message) {
    $("error").textContent = message;
  }

  // `from` is undefined when the file's record is to name it.
  function codes() {
    return {
      from: $("from").value === "" ? undefined : Number($("from").value),
      to: Number($("to").value),
      condition: Number($("condition").value),
    };
  }

  function plot(title, before, after) {
    const { GRID_FIRST_NM, GRID_STEP_NM } = TarvikStandard;
    const first = GRID_FIRST_NM[before.length];
    // Equal standards copy a curve of any length; it is drawn by sample number.
    const xs = Array.from(before, (_, i) => (first === undefined ? i + 1 : first + GRID_STEP_NM * i));
    const svg = TarvikPlot.draw(title, xs, first === undefined ? "sample" : "wavelength (nm)", before, after);
    $("plot").replaceChildren(svg);
  }

  // Numbers separated by commas, semicolons or white space; "nan" and
  // "inf" as the library writes them are numbers too.
  const NAN_TEXT = /^[+-]?nan$/i;
  const INFINITY_TEXT = /^([+-]?)inf(inity)?$/i;
  function parseCurve(text) {
    const items = text.split(/[\s,;]+/).filter((item) => item !== "");
    return items.map((item, index) => {
      if (NAN_TEXT.test(item)) return NaN;
      const value = Number(item.replace(INFINITY_TEXT, "$1Infinity"));
      if (Number.isNaN(value)) throw new Error(`sample ${index + 1}: '${item}' is not a number`);
      return value;
    });
  }

  function convertCurve() {
    showError("");
    try {
      const { from, to, condition } = codes();
      if (from === undefined) throw new Error("a curve records no standard: choose the one it was measured under");
      const before = Float64Array.from(parseCurve($("curve").value));
      const after = ts.convert(before, from, to, condition);
      plot(`standard ${from} to ${to}, condition ${condition}`, before, after);
    } catch (error) {
      showError(error.message);
    }
  }

  function demoCurve() {
    // A smooth made-up reflectance on 380-730 nm.
    const demo = Array.from({ length: 36 }, (_, i) => {
      const nm = 380 + 10 * i;
      return 0.15 + 0.6 / (1 + Math.exp(-(nm - 560) / 25)) - 0.05 * Math.exp(-(((nm - 450) / 30) ** 2));
    });
    $("curve").value = demo.map((v) => v.toFixed(6)).join(", ");
    convertCurve();
  }

  // The file's patch as tarvik-convert --plot draws it. An <img> shows the
  // SVG: its text comes from the file, and an image runs nothing.
  function showFilePlot(patch) {
    const image = document.createElement("img");
    image.src = `data:image/svg+xml;charset=utf-8,${encodeURIComponent(patch.plot)}`;
    image.alt = `${patch.title}: the curve before and after, and their difference`;
    $("plot").replaceChildren(image);
  }

  function showReport(report) {
    // As tarvik-convert prints them.
    const lines = [...report.warnings.map((w) => `tarvik-convert: warning: ${w}`),
      ...report.summaries.map((s) => `tarvik-convert: ${s}`)];
    $("report").textContent = lines.join("\n");
    const rows = report.deltaE.map((d) => {
      const row = document.createElement("tr");
      for (const value of [d.patch, d.row, d.de76.toFixed(4), d.de2000.toFixed(4)]) {
        const cell = document.createElement("td");
        cell.textContent = value;
        row.append(cell);
      }
      return row;
    });
    $("differences").tBodies[0].replaceChildren(...rows);
    $("differences").hidden = rows.length === 0;
    if (report.patch) showFilePlot(report.patch);
  }

  async function readFile(file) {
    source = { bytes: new Uint8Array(await file.arrayBuffer()), name: file.name };
    $("patch").replaceChildren();
    convertSource();
  }

  // The last file, converted again under the settings now chosen.
  function convertSource() {
    if (source === null) return;
    showError("");
    converted = null;
    $("download").disabled = true;
    $("report").textContent = "";
    $("file-status").textContent = "";
    $("differences").hidden = true;
    try {
      const { from, to, condition } = codes();
      const decimals = $("decimals").value;
      const options = { name: source.name, to, condition, decimals: /^\d+$/.test(decimals) ? Number(decimals) : decimals };
      if (from !== undefined) options.from = from;
      // Unset, the file's own conditions apply, as on the command line.
      if ($("illuminant").value !== "") options.illuminant = $("illuminant").value;
      if ($("observer").value !== "") options.observer = $("observer").value;
      if ($("patch").value !== "") options.patch = Number($("patch").value);
      const { output, report } = ts.convertFile(source.bytes, options);
      converted = { bytes: output, name: convertedName(source.name) };
      $("download").disabled = false;
      const rows = `${report.rows} data row${report.rows === 1 ? "" : "s"}`;
      $("file-status").textContent = report.from === to
        ? `${source.name}: ${rows} copied (equal standards)`
        : `${source.name}: ${rows} converted from standard ${report.from} to ${to}, condition ${condition}`;
      showReport(report);
      listPatches(report);
    } catch (error) {
      // The converter names the file (options.name), line and field itself;
      // the page adds the program's name, as the command line prints it.
      showError(`tarvik-convert: ${error.message}`);
      $("patch").disabled = true;
    }
  }

  // Every patch the report names (by data row), else the data rows.
  const MOST_ROWS_LISTED = 10000;
  function listPatches(report) {
    const select = $("patch");
    if (select.options.length === 0) {
      const names = report.deltaE.length > 0
        ? report.deltaE.map((d) => [d.row, `${d.patch} (data row ${d.row})`])
        : Array.from({ length: Math.min(report.rows, MOST_ROWS_LISTED) }, (_, i) => [i + 1, `data row ${i + 1}`]);
      select.replaceChildren(...names.map(([row, text]) => new Option(text, String(row))));
    }
    if (report.patch) select.value = String(report.patch.row);
    select.disabled = select.options.length === 0;
  }

  function convertedName(name) {
    const dot = name.lastIndexOf(".");
    return dot > 0 ? `${name.slice(0, dot)}-converted${name.slice(dot)}` : `${name}-converted`;
  }

  function download() {
    if (converted === null) return;
    const url = URL.createObjectURL(new Blob([converted.bytes], { type: "application/octet-stream" }));
    const link = document.createElement("a");
    link.href = url;
    link.download = converted.name;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 0);
  }

  function wireFileInputs() {
    const zone = $("drop-zone");
    const input = $("file-input");
    zone.addEventListener("click", () => input.click());
    zone.addEventListener("keydown", (event) => {
      if (event.key === "Enter" || event.key === " ") {
        event.preventDefault();
        input.click();
      }
    });
    zone.addEventListener("dragover", (event) => {
      event.preventDefault();
      zone.classList.add("dragging");
    });
    zone.addEventListener("dragleave", () => zone.classList.remove("dragging"));
    zone.addEventListener("drop", (event) => {
      event.preventDefault();
      zone.classList.remove("dragging");
      const [file] = event.dataTransfer.files;
      if (file) readFile(file);
    });
    input.addEventListener("change", () => {
      const [file] = input.files;
      if (file) readFile(file);
      input.value = "";
    });
  }

  async function start() {
    try {
      listFacts();
      ts = await TarvikStandard.load();
    } catch (error) {
      showError(`the converter could not start: ${error.message}`);
      return;
    }
    wireFileInputs();
    $("convert").addEventListener("click", convertCurve);
    $("demo").addEventListener("click", demoCurve);
    $("download").addEventListener("click", download);
    for (const id of ["from", "to", "condition", "decimals", "illuminant", "observer", "patch"]) {
      $(id).addEventListener("change", convertSource);
    }
    $("settings").addEventListener("submit", (event) => event.preventDefault());
    document.body.dataset.ready = "true";
  }

  start();
})();
