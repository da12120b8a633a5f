// The page's "Compare two files" mode: files A and B dropped or picked, and
// compared as tarvik-compare compares them (the package's compareFiles),
// under the program's options, listed from its option table
// (COMPARE_OPTIONS). Its pictures and its table of the patches that differ
// most are the HTML report's, which the converter core writes; its
// downloads are the CSV and HTML reports.
(function (global) {
  "use strict";
  const $ = (id) => document.getElementById(id);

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

  // The HTML report, parsed but never shown: its own style sheet is left
  // out first, as the page's policy would refuse it.
  function reportDocument(html) {
    const unstyled = html.replace(/<style>[\s\S]*?<\/style>/, "").replace(/<meta http-equiv=[^>]*>/, "");
    return new DOMParser().parseFromString(unstyled, "application/xhtml+xml");
  }

  const SVG = "http://www.w3.org/2000/svg";
  const asImage = (svg) => svgImage(new XMLSerializer().serializeToString(svg), svg.getAttribute("aria-label") ?? "");

  // The report's figures (histograms before and after, the a*b* scatter), each as an image.
  function pictures(report) {
    return Array.from(report.querySelectorAll("figure"), (figure) => figure.getElementsByTagNameNS(SVG, "svg")[0])
      .filter((svg) => svg !== undefined).map(asImage);
  }

  // The report's table of the patches that differ most, rebuilt: its words
  // as text, its swatches of A and B as images.
  function worstTable(report) {
    const source = report.querySelector("table.worst");
    const table = $("compare-worst");
    if (source === null) return;
    table.querySelector("caption").textContent = source.querySelector("caption")?.textContent ?? "";
    const rebuild = (row) => {
      const copy = document.createElement("tr");
      for (const cell of row.children) {
        const kind = cell.localName === "th" ? "th" : "td";
        const made = document.createElement(kind);
        if (cell.getAttribute("scope")) made.scope = cell.getAttribute("scope");
        const svg = cell.getElementsByTagNameNS(SVG, "svg")[0];
        if (svg) made.append(asImage(svg));
        else made.textContent = cell.textContent;
        copy.append(made);
      }
      return copy;
    };
    table.querySelector("thead").replaceChildren(...Array.from(source.querySelectorAll("thead tr"), rebuild));
    table.querySelector("tbody").replaceChildren(...Array.from(source.querySelectorAll("tbody tr"), rebuild));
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
    const report = reportDocument(comparison.html);
    $("compare-pictures").replaceChildren(...pictures(report));
    worstTable(report);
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
      // As the program prints it, the options named by this page's controls.
      show(null, `tarvik-compare: ${error.pageMessage ?? error.message}`);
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
