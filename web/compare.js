// The page's "Compare two files" mode: files A and B dropped or picked, and
// compared as tarvik-compare compares them (the package's compareFiles),
// under the program's options, listed from its option table
// (COMPARE_OPTIONS). Its pictures are the HTML report's, which the converter
// core draws; its downloads are the CSV and HTML reports.
(function (global) {
  "use strict";
  const $ = (id) => document.getElementById(id);
  const WORST_SHOWN = 10;

  let ts = null;
  const files = { A: null, B: null }; // { name, bytes }
  let result = null;
  let run = 0;

  function optionControl(option) {
    const label = document.createElement("label");
    label.htmlFor = `compare-${option.name}`;
    label.title = option.help;
    const hint = document.createElement("code");
    hint.className = "hint";
    hint.id = `compare-${option.name}-hint`;
    hint.textContent = option.option;
    let control;
    if (option.choices.length > 0) {
      control = document.createElement("select");
      control.append(new Option("not given", ""), ...option.choices.map((choice) => new Option(choice, choice)));
    } else {
      control = document.createElement("input");
      control.type = "text";
      control.inputMode = "decimal";
      control.size = 6;
    }
    control.id = `compare-${option.name}`;
    control.name = option.name;
    control.setAttribute("aria-describedby", hint.id);
    label.append(`${option.caption} `, control, hint);
    return label;
  }

  // The options chosen, as compareFiles takes them: unset ones left out.
  function options() {
    const chosen = {};
    for (const control of $("compare-options").querySelectorAll("select, input")) {
      if (control.value.trim() !== "") chosen[control.name] = control.value.trim();
    }
    return chosen;
  }

  // An SVG the converter drew, as an image: its text comes from the files,
  // and an image runs nothing.
  function svgImage(svg, alt) {
    const image = document.createElement("img");
    image.src = `data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`;
    image.alt = alt;
    return image;
  }

  // The HTML report's pictures, each as an image; a report that draws none
  // yet gets the converter's histograms of before and after.
  function pictures(comparison) {
    const page = new DOMParser().parseFromString(comparison.html, "application/xhtml+xml");
    const drawn = page.getElementsByTagName("parsererror").length === 0
      ? Array.from(page.getElementsByTagNameNS("http://www.w3.org/2000/svg", "svg")) : [];
    if (drawn.length > 0) {
      return drawn.map((svg) => svgImage(new XMLSerializer().serializeToString(svg),
        svg.getAttribute("aria-label") ?? svg.querySelector("title")?.textContent ?? "a picture of the comparison"));
    }
    return [comparison.before, comparison.after].filter((set) => set !== null).map((set) => {
      const svg = ts.histogramSvg(set, comparison.tolerance);
      return svgImage(svg, `ΔE2000 of ${set.patches} patches, ${set.where}: ${set.exceeding} above ${comparison.tolerance}`);
    });
  }

  const fixed = (value, decimals) => (Number.isFinite(value) ? value.toFixed(decimals) : String(value));

  // The pairs furthest apart, after conversion when there was one.
  function worstRows(comparison) {
    const { patches } = comparison;
    const by = (patches.after ?? patches.before).de2000;
    const order = Array.from({ length: patches.count }, (_, i) => i)
      .sort((x, y) => by[y] - by[x] || patches.rowsA[x] - patches.rowsA[y])
      .slice(0, WORST_SHOWN);
    return order.map((i) => {
      const row = document.createElement("tr");
      const cells = [patches.names[i], `${patches.rowsA[i]}, ${patches.rowsB[i]}`,
        fixed(patches.before.de2000[i], 4), patches.after ? fixed(patches.after.de2000[i], 4) : "",
        fixed(patches.before.de76[i], 4), patches.after ? fixed(patches.after.de76[i], 4) : "",
        fixed((patches.after ?? patches.before).rms[i], 6)];
      for (const [index, text] of cells.entries()) {
        const cell = document.createElement(index === 0 ? "th" : "td");
        if (index === 0) cell.scope = "row";
        cell.textContent = text;
        row.append(cell);
      }
      return row;
    });
  }

  function show(comparison, message = null) {
    result = comparison;
    $("compare-status").classList.toggle("error", message !== null);
    $("compare-status").textContent = message ?? (comparison === null ? "" : comparison.agrees
      ? `${comparison.nameA} and ${comparison.nameB} agree within ΔE2000 ${comparison.tolerance}`
      : `${comparison.nameA} and ${comparison.nameB} differ by more than ΔE2000 ${comparison.tolerance}`);
    $("compare-summary").textContent = comparison ? comparison.summary : "";
    $("compare-results").hidden = comparison === null;
    if (comparison === null) return;
    $("compare-pictures").replaceChildren(...pictures(comparison));
    $("compare-worst").querySelector("tbody").replaceChildren(...worstRows(comparison));
    $("compare-download-html").dataset.written = String(comparison.written);
  }

  async function compare() {
    const thisRun = ++run;
    if (files.A === null || files.B === null) {
      show(null);
      $("compare-status").textContent = files.A || files.B ? `choose file ${files.A ? "B" : "A"} too` : "";
      document.body.dataset.compared = String(thisRun);
      return;
    }
    $("compare-status").textContent = "comparing…";
    await new Promise((resolve) => setTimeout(resolve, 0));
    if (thisRun !== run) return;
    const written = Math.floor(Date.now() / 1000);
    try {
      const comparison = ts.compareFiles(files.A.bytes, files.B.bytes,
        { ...options(), nameA: files.A.name, nameB: files.B.name, written });
      show(Object.assign(comparison, { written }));
    } catch (error) {
      // As the program prints it.
      show(null, `tarvik-compare: ${error.message}`);
    }
    document.body.dataset.compared = String(thisRun);
  }

  function download(text, name, type) {
    const url = URL.createObjectURL(new Blob([text], { type }));
    const link = document.createElement("a");
    link.href = url;
    link.download = name;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 1000);
  }

  const stem = (name) => (name.lastIndexOf(".") > 0 ? name.slice(0, name.lastIndexOf(".")) : name);
  const reportName = (extension) => `${stem(files.A.name)}-vs-${stem(files.B.name)}.${extension}`;

  function wireZone(which) {
    const zone = $(`compare-zone-${which.toLowerCase()}`);
    const input = $(`compare-input-${which.toLowerCase()}`);
    const take = async (file) => {
      files[which] = { name: file.name, bytes: new Uint8Array(await file.arrayBuffer()) };
      $(`compare-name-${which.toLowerCase()}`).textContent = file.name;
      await compare();
    };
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
      if (event.dataTransfer.files.length > 0) take(event.dataTransfer.files[0]);
    });
    input.addEventListener("change", () => {
      if (input.files.length > 0) take(input.files[0]);
      input.value = "";
    });
  }

  function start(instance) {
    ts = instance;
    $("compare-options").append(...ts.COMPARE_OPTIONS.map(optionControl));
    $("compare-options").addEventListener("change", compare);
    $("compare-options").addEventListener("submit", (event) => event.preventDefault());
    wireZone("A");
    wireZone("B");
    $("compare-download-csv").addEventListener("click", () => {
      if (result) download(result.csv, reportName("csv"), "text/csv");
    });
    $("compare-download-html").addEventListener("click", () => {
      if (result) download(result.html, reportName("html"), "text/html");
    });
  }

  global.TarvikCompare = Object.freeze({ start });
})(window);
