// The converter page: one curve typed or pasted, or measurement files
// dropped or picked, converted in the browser by tarvik-standard.js.
(function () {
  "use strict";
  const $ = (id) => document.getElementById(id);
  // The codes, grids, names and options come with tarvik-standard.js (the
  // package's generated facts); the page lists them as they are.
  const DEFAULTS = { from: 1, to: 2, condition: 0 };
  // The patch is chosen in the table; the standards and condition have
  // their controls in the page already (and so any option with one).
  const PATCH_OPTION = "patch";
  const NUMERIC_KINDS = new Set(["code", "number"]);

  let ts = null;
  let entries = []; // one per file: { name, bytes, output, report, message, patch, item }
  let shown = null; // the entry whose patches, histogram and plot are shown
  let table = null;

  // A control for each file option of the option table: its plain caption,
  // with the command line's name as the hint and its --help words on hover.
  function optionControl(option) {
    const label = document.createElement("label");
    label.htmlFor = option.name;
    label.title = option.help;
    const hint = document.createElement("code");
    hint.className = "hint";
    hint.id = `${option.name}-hint`;
    hint.textContent = option.option;
    let control;
    if (option.kind === "flag") {
      control = document.createElement("input");
      control.type = "checkbox";
      label.classList.add("flag");
      label.append(control, ` ${option.caption} `);
    } else {
      if (option.kind === "text" && option.choices) {
        // Its names offered, any other value typed (a --decimals of 3).
        control = document.createElement("input");
        control.type = "text";
        const list = document.createElement("datalist");
        list.id = `${option.name}-choices`;
        list.append(...option.choices.map((choice) => new Option(String(choice), String(choice))));
        control.setAttribute("list", list.id);
        label.append(list); // a datalist shows nothing in its place
      } else if (option.choices) {
        control = document.createElement("select");
        control.append(new Option("not given", ""), ...option.choices.map((choice) => new Option(String(choice), String(choice))));
      } else {
        control = document.createElement("input");
        control.type = "text";
      }
      if (option.default !== undefined) control.value = String(option.default);
      label.append(`${option.caption} `, control);
    }
    control.id = option.name;
    control.name = option.name;
    control.dataset.kind = option.kind;
    control.setAttribute("aria-describedby", hint.id);
    label.append(hint);
    return label;
  }

  function listFacts() {
    const { STANDARDS, CONDITIONS, FILE_OPTIONS, GRID_FIRST_NM, GRID_STEP_NM } = TarvikStandard;
    for (const [id, codes] of [["from", STANDARDS], ["to", STANDARDS], ["condition", CONDITIONS]]) {
      $(id).replaceChildren(...codes.map((code) => new Option(String(code), String(code))));
      if (codes.includes(DEFAULTS[id])) $(id).value = String(DEFAULTS[id]);
    }
    // A file converted before names the standard it is in.
    $("from").append(new Option("as the file records", ""));
    for (const caption of document.querySelectorAll("#settings .caption")) {
      caption.textContent = FILE_OPTIONS.find((o) => o.name === caption.dataset.option).caption;
    }
    const options = FILE_OPTIONS.filter((o) =>
      o.name !== PATCH_OPTION && $("settings").elements.namedItem(o.name) === null);
    $("file-options").append(...options.map(optionControl));
    const grids = Object.entries(GRID_FIRST_NM).map(([count, first]) =>
      `${count} (${first}–${first + GRID_STEP_NM * (count - 1)} nm)`);
    $("grids").textContent = `${GRID_STEP_NM} nm apart: ${grids.slice(0, -1).join(", ")} or ${grids.at(-1)}`;
  }

  // The options chosen, as convertFile takes them; unset ones are left out,
  // so that the file's own conditions apply, as on the command line.
  function fileOptions() {
    const options = {};
    for (const control of $("file-options").querySelectorAll("select, input")) {
      const kind = control.dataset.kind;
      if (kind === "flag") {
        if (control.checked) options[control.name] = true;
      } else if (control.value !== "") {
        options[control.name] = NUMERIC_KINDS.has(kind) ? Number(control.value) : control.value;
      }
    }
    return options;
  }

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
      $("plot").scrollIntoView({ block: "nearest" });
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

  // An SVG the converter drew, as an image: its text comes from the file,
  // and an image runs nothing.
  function svgImage(svg, alt) {
    const image = document.createElement("img");
    image.src = `data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`;
    image.alt = alt;
    return image;
  }

  // The file's patch as tarvik-convert --plot draws it, swatches and all.
  function showFilePlot(patch) {
    $("plot").replaceChildren(svgImage(patch.plot,
      `${patch.title}: the curve before and after, their difference, and the colour before and after`));
  }

  // To the histogram's step, 0.001, at which its count is exact.
  function threshold() {
    const value = Math.round(Number($("threshold").value) * 1000) / 1000;
    return Number.isFinite(value) && value >= 0 ? value : 1;
  }

  // Each table's histogram, drawn by the converter core as the HTML report draws it.
  function showHistograms() {
    if (shown === null || !shown.report) return;
    const limit = threshold();
    const counts = [];
    let limitText = "";
    const images = shown.report.tables.filter((t) => t.patches > 0).map((t) => {
      const svg = ts.histogramSvg(t, limit);
      // The count and the threshold's words as the converter drew them.
      const above = /data-above="(\d+)"/.exec(svg)[1];
      limitText = /threshold ([\d.]+):/.exec(svg)[1];
      counts.push(`${above} of ${t.patches}`);
      return svgImage(svg, `${t.summary}; ${above} of ${t.patches} patches above ΔE2000 ${limitText}`);
    });
    $("histogram").replaceChildren(...images);
    $("above").textContent = `${counts.join(", ")} patches above ΔE2000 ${limitText}`;
  }

  // The standard converted from is the report's: the file's record may name it.
  function statusText(entry) {
    const { to, condition } = codes();
    const from = entry.report.from;
    const rows = `${entry.report.rows} data row${entry.report.rows === 1 ? "" : "s"}`;
    return from === to
      ? `${entry.name}: ${rows} copied (equal standards)`
      : `${entry.name}: ${rows} converted from standard ${from} to ${to}, condition ${condition}`;
  }

  // As tarvik-convert prints them, the options the warnings name as this page's controls.
  function messages(report) {
    return [...report.pageWarnings.map((w) => `tarvik-convert: warning: ${w}`),
      ...report.summaries.map((s) => `tarvik-convert: ${s}`)];
  }

  // The patch plotted: the one chosen in the table, or else the worst, which
  // the table lists first (the converter's own choice is the first row).
  async function show(entry) {
    shown = entry;
    for (const other of entries) other.showButton?.setAttribute("aria-pressed", String(other === entry));
    const ok = entry !== null && entry.report !== null;
    $("file-status").textContent = ok ? statusText(entry) : "";
    $("report").textContent = ok ? messages(entry.report).join("\n") : "";
    $("patches").hidden = !ok || entry.report.patches.count === 0;
    if (!ok) return;
    const { patches } = entry.report;
    const worst = entry.patch === undefined && patches.count > 0 ? TarvikPatchTable.worst(patches) : -1;
    if (patches.count > 0) {
      table.show(patches, worst >= 0 ? worst : entry.report.patch ? patches.rows.indexOf(entry.report.patch.row) : -1);
      showHistograms();
    }
    if (worst >= 0 && entry.report.patch && entry.report.patch.row !== patches.rows[worst]) {
      await plotPatch(entry, patches.rows[worst], patches.names[worst]);
    } else if (entry.report.patch) {
      showFilePlot(entry.report.patch);
    }
  }

  // The entry converted again with data row `row` as --patch chooses it, for
  // its plot; the table's patches stay as they are.
  async function plotPatch(entry, row, name) {
    const { report } = entry;
    $("plot-status").textContent = `plotting patch ${name} (data row ${row})…`;
    await afterPaint(); // a large file takes a moment: say so first
    if (shown !== entry || entry.report !== report) return; // shown or converted again meanwhile
    convertEntry(entry, row);
    $("plot-status").textContent = "";
    if (entry.report === null) return; // its line in the list says why
    entry.report.patches = report.patches;
    if (entry.report.patch) showFilePlot(entry.report.patch);
  }

  function convertEntry(entry, patch = entry.patch) {
    const { from, to, condition } = codes();
    const options = { name: entry.name, to, condition, ...fileOptions() };
    if (from !== undefined) options.from = from;
    if (patch !== undefined) options.patch = patch;
    try {
      const { output, report } = ts.convertFile(entry.bytes, options);
      Object.assign(entry, { output, report, message: null });
    } catch (error) {
      // The converter names the file (options.name), line and field itself,
      // and the options by this page's controls; the page adds the program's
      // name, as the command line prints it.
      const words = error.pageMessage ?? error.message;
      Object.assign(entry, { output: null, report: null, message: `tarvik-convert: ${words}` });
    }
    describeEntry(entry);
  }

  function describeEntry(entry) {
    entry.summary.textContent = entry.report
      ? [statusText(entry).slice(entry.name.length + 2), ...entry.report.summaries].join("; ")
      : entry.message;
    entry.summary.classList.toggle("error", entry.report === null);
    entry.downloadButton.disabled = entry.output === null;
    entry.showButton.disabled = entry.report === null;
  }

  function listItem(entry) {
    const item = document.createElement("li");
    const name = document.createElement("strong");
    name.textContent = entry.name;
    entry.summary = document.createElement("span");
    entry.summary.className = "summary";
    entry.showButton = document.createElement("button");
    entry.showButton.type = "button";
    entry.showButton.className = "show";
    entry.showButton.textContent = "Show";
    entry.showButton.setAttribute("aria-label", `show ${entry.name}`);
    entry.showButton.addEventListener("click", () => show(entry));
    entry.downloadButton = document.createElement("button");
    entry.downloadButton.type = "button";
    entry.downloadButton.className = "download";
    entry.downloadButton.textContent = "Download";
    entry.downloadButton.setAttribute("aria-label", `download ${convertedName(entry.name)}`);
    entry.downloadButton.addEventListener("click", () => download(entry));
    item.append(name, " ", entry.summary, " ", entry.showButton, " ", entry.downloadButton);
    entry.item = item;
    return item;
  }

  const nextFrame = () => new Promise((resolve) => setTimeout(resolve, 0));
  // Once the page has drawn what changed (or a tenth of a second, where a
  // hidden page draws nothing).
  const afterPaint = () => new Promise((resolve) => {
    requestAnimationFrame(() => setTimeout(resolve, 0));
    setTimeout(resolve, 100);
  });

  // Every file converted again under the settings now chosen, one at a
  // time, the page answering in between.
  let run = 0;
  async function convertAll() {
    const thisRun = ++run;
    $("file-status").textContent = entries.length > 0 ? "converting…" : "";
    for (const [index, entry] of entries.entries()) {
      if (index > 0) await nextFrame();
      if (thisRun !== run) return; // settings changed again: that run goes on
      convertEntry(entry);
    }
    $("download-all").hidden = entries.filter((e) => e.output !== null).length < 2;
    const keep = entries.includes(shown) && shown.report ? shown : entries.find((e) => e.report !== null) ?? null;
    await show(keep);
    if (thisRun !== run) return;
    document.body.dataset.converted = String(thisRun);
  }

  async function readFiles(files) {
    const read = await Promise.all(Array.from(files, async (file) =>
      ({ name: file.name, bytes: new Uint8Array(await file.arrayBuffer()), output: null, report: null })));
    entries = read;
    shown = null;
    $("files").replaceChildren(...entries.map(listItem));
    await convertAll();
  }

  // Patch `index` of the shown file plotted: the file converts again with
  // that patch chosen, as --patch chooses it; the table stays as it is.
  async function choosePatch(index) {
    const entry = shown;
    if (entry === null) return;
    const patches = entry.report.patches;
    entry.patch = patches.rows[index];
    await plotPatch(entry, entry.patch, patches.names[index]);
  }

  function convertedName(name) {
    const dot = name.lastIndexOf(".");
    return dot > 0 ? `${name.slice(0, dot)}-converted${name.slice(dot)}` : `${name}-converted`;
  }

  function download(entry) {
    if (entry.output === null) return;
    const url = URL.createObjectURL(new Blob([entry.output], { type: "application/octet-stream" }));
    const link = document.createElement("a");
    link.href = url;
    link.download = convertedName(entry.name);
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 1000);
  }

  // One click downloads each file; browsers that ask before several
  // downloads ask once.
  async function downloadAll() {
    for (const entry of entries.filter((e) => e.output !== null)) {
      download(entry);
      await new Promise((resolve) => setTimeout(resolve, 150));
    }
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
      if (event.dataTransfer.files.length > 0) readFiles(event.dataTransfer.files);
    });
    input.addEventListener("change", () => {
      if (input.files.length > 0) readFiles(input.files);
      input.value = "";
    });
  }

  async function start() {
    try {
      listFacts();
      ts = await TarvikStandard.load();
    } catch (error) {
      $("file-status").classList.add("error");
      $("file-status").textContent = `the converter could not start: ${error.message}`;
      return;
    }
    table = TarvikPatchTable.create({
      table: $("differences"), status: $("page-status"), previous: $("previous"), next: $("next"), search: $("search"),
    }, choosePatch);
    wireFileInputs();
    TarvikCompare.start(ts);
    $("convert").addEventListener("click", convertCurve);
    $("demo").addEventListener("click", demoCurve);
    $("download-all").addEventListener("click", downloadAll);
    $("threshold").addEventListener("input", showHistograms);
    for (const id of ["from", "to", "condition"]) $(id).addEventListener("change", convertAll);
    $("file-options").addEventListener("change", convertAll);
    $("settings").addEventListener("submit", (event) => event.preventDefault());
    document.body.dataset.ready = "true";
  }

  start();
})();
