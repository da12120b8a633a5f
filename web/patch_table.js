// The table of every patch's colour difference: sorted by any column (worst
// ΔE2000 first to begin with), filtered by a search, and shown one page of
// rows at a time, so that a file of 100,000 patches costs the DOM no more
// than a screenful. Its colours come from the converter (report.patches).
(function (global) {
  "use strict";
  const PAGE_ROWS = 25;
  const CLIPPED = 1, NO_COLOUR = 2;
  const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: "base" });

  // Worst first: NaN above any number, then the larger; ties by data row.
  function byDifference(values, rows) {
    return (a, b) => {
      const x = values[a], y = values[b];
      const nanX = Number.isNaN(x), nanY = Number.isNaN(y);
      if (nanX !== nanY) return nanX ? -1 : 1;
      if (!nanX && x !== y) return y - x;
      return rows[a] - rows[b];
    };
  }

  // The patch the table lists first before any sort: the worst ΔE2000.
  function worst(patches) {
    const first = byDifference(patches.de2000, patches.rows);
    let found = -1;
    for (let i = 0; i < patches.count; i++) if (found < 0 || first(i, found) < 0) found = i;
    return found;
  }

  function hex(bytes, at) {
    return `#${Array.from(bytes.subarray(at, at + 3), (b) => b.toString(16).padStart(2, "0")).join("")}`;
  }

  // One patch's colour, before (which 0) or after (1), as the converter gave it.
  function swatchOf(patches, index, which) {
    const at = 8 * index + 4 * which;
    const flags = patches.swatches[at + 3];
    const colour = flags & NO_COLOUR ? "#808080" : hex(patches.swatches, at);
    const words = flags & NO_COLOUR ? "no colour (not a number)"
      : colour + (flags & CLIPPED ? ", clipped: outside sRGB" : "");
    return { colour, clipped: (flags & CLIPPED) !== 0, known: (flags & NO_COLOUR) === 0, words };
  }

  function swatchElement(swatch, role) {
    const element = document.createElement("span");
    element.className = `swatch ${role}${swatch.clipped || !swatch.known ? " clipped" : ""}`;
    // Set through the CSSOM, which the page's style-src allows.
    element.style.backgroundColor = swatch.colour;
    element.dataset.colour = swatch.colour;
    element.setAttribute("role", "img");
    element.setAttribute("aria-label", `${role} ${swatch.words}`);
    element.title = `${role}: ${swatch.words}`;
    return element;
  }

  // `elements`: the table, its page status, previous and next buttons and
  // the search box; `choose(index)` plots patch `index` of report.patches.
  function create(elements, choose) {
    const { table, status, previous, next, search } = elements;
    let patches = null;
    let order = new Int32Array(0); // indices into patches, sorted and filtered
    let sorted = null; // every index in the sort order, before the search
    let sortKey = "de2000";
    let descending = true;
    let page = 0;
    let selected = -1;

    function comparator() {
      const { rows, names } = patches;
      let compare;
      if (sortKey === "patch") {
        compare = (a, b) => collator.compare(names[a], names[b]) || rows[a] - rows[b];
      } else if (sortKey === "row") {
        compare = (a, b) => rows[a] - rows[b];
      } else {
        // Descending is worst first; ascending the reverse of it.
        const worst = byDifference(patches[sortKey], rows);
        return descending ? worst : (a, b) => worst(b, a);
      }
      return descending ? (a, b) => compare(b, a) : compare;
    }

    function sort() {
      const indices = Array.from({ length: patches.count }, (_, i) => i);
      indices.sort(comparator());
      sorted = Int32Array.from(indices);
      filter();
    }

    function filter() {
      const query = search.value.trim().toLowerCase();
      if (query === "") {
        order = sorted;
      } else {
        const { names, rows } = patches;
        order = sorted.filter((i) => String(rows[i]) === query || names[i].toLowerCase().includes(query));
      }
      page = 0;
      render();
    }

    function cell(row, content) {
      const td = document.createElement("td");
      if (typeof content === "string") td.textContent = content; else td.append(...content);
      row.append(td);
    }

    function render() {
      for (const th of table.tHead.rows[0].cells) {
        if (!th.dataset.key) continue;
        th.setAttribute("aria-sort", th.dataset.key === sortKey ? (descending ? "descending" : "ascending") : "none");
      }
      const pages = Math.max(1, Math.ceil(order.length / PAGE_ROWS));
      page = Math.min(page, pages - 1);
      const first = page * PAGE_ROWS;
      const shown = order.subarray(first, first + PAGE_ROWS);
      const rows = Array.from(shown, (index) => {
        const tr = document.createElement("tr");
        tr.dataset.index = String(index);
        if (index === selected) tr.setAttribute("aria-selected", "true");
        const pick = document.createElement("button");
        pick.type = "button";
        pick.className = "pick";
        pick.textContent = patches.names[index];
        pick.setAttribute("aria-label", `plot patch ${patches.names[index]} (data row ${patches.rows[index]})`);
        pick.addEventListener("click", () => {
          selected = index;
          render();
          choose(index);
        });
        cell(tr, [pick]);
        cell(tr, String(patches.rows[index]));
        cell(tr, patches.de76[index].toFixed(4));
        cell(tr, patches.de2000[index].toFixed(4));
        cell(tr, [swatchElement(swatchOf(patches, index, 0), "before"), swatchElement(swatchOf(patches, index, 1), "after")]);
        return tr;
      });
      table.tBodies[0].replaceChildren(...rows);
      status.textContent = order.length === 0
        ? (search.value.trim() === "" ? "no patches" : `no patch matches '${search.value.trim()}'`)
        : `patches ${first + 1}–${first + shown.length} of ${order.length}` +
          (order.length === patches.count ? "" : ` found (${patches.count} in all)`);
      previous.disabled = page === 0;
      next.disabled = page >= pages - 1;
    }

    for (const th of table.tHead.rows[0].cells) {
      const button = th.querySelector("button.sort");
      if (!button) continue;
      button.addEventListener("click", () => {
        const key = th.dataset.key;
        // A new column starts worst (or last) first for ΔE, A to Z otherwise.
        descending = key === sortKey ? !descending : key === "de76" || key === "de2000";
        sortKey = key;
        if (patches) sort();
      });
    }
    previous.addEventListener("click", () => { page -= 1; render(); });
    next.addEventListener("click", () => { page += 1; render(); });
    search.addEventListener("input", () => { if (patches) filter(); });

    return {
      // Shows `columns` (report.patches); `chosen` is the index plotted.
      show(columns, chosen) {
        patches = columns;
        selected = chosen;
        sort();
      },
      select(index) {
        selected = index;
        render();
      },
    };
  }

  global.TarvikPatchTable = Object.freeze({ create, worst, swatchOf, swatchElement, PAGE_ROWS });
})(self);
