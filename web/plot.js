// Draws a curve before and after conversion as tarvik-convert's --plot
// does: both curves in the upper panel, after - before in the lower one.
// Built with DOM calls, so no value ever reaches the page as markup.
(function (global) {
  "use strict";
  const SVG = "http://www.w3.org/2000/svg";
  const WIDTH = 900, LEFT = 80, PLOT_WIDTH = 640;

  function element(name, attributes, text) {
    const node = document.createElementNS(SVG, name);
    for (const [key, value] of Object.entries(attributes)) node.setAttribute(key, String(value));
    if (text !== undefined) node.textContent = text;
    return node;
  }

  // A step of 1, 2 or 5 times a power of ten giving about five ticks, as
  // tarvik-convert --plot takes it.
  function tickStep(low, high) {
    const span = high - low;
    if (!Number.isFinite(span)) return 2 * tickStep(low / 2, high / 2);
    if (!(span > 0)) return 1;
    const rough = span / 5;
    const power = 10 ** Math.floor(Math.log10(rough));
    for (const factor of [1, 2, 5]) if (factor * power >= rough) return factor * power;
    return 10 * power;
  }

  // The values' range out to whole ticks; one too narrow for distinct ticks
  // (a flat curve, values an ulp apart) widened first.
  function range(values) {
    let min = Infinity, max = -Infinity;
    for (const v of values) {
      if (Number.isFinite(v)) { min = Math.min(min, v); max = Math.max(max, v); }
    }
    if (min === Infinity) return [0, 1, 0.2];
    const magnitude = Math.max(Math.abs(min), Math.abs(max));
    if (!(max - min > Math.max(magnitude * 1e-9, 1e-300))) {
      const pad = Math.max(magnitude * 0.01, 1e-9);
      min = Math.max(min - pad, -Number.MAX_VALUE);
      max = Math.min(max + pad, Number.MAX_VALUE);
    }
    const step = tickStep(min, max);
    const low = Math.floor(min / step) * step, high = Math.ceil(max / step) * step;
    return [Number.isFinite(low) ? low : min, Number.isFinite(high) ? high : max, step];
  }

  // A tick's label: k steps, written to the step's own decimals.
  function tickText(value, step) {
    if (Math.abs(value) < step / 1e6) return "0";
    const decimals = Math.max(0, -Math.floor(Math.log10(step) + 1e-9));
    return decimals <= 6 && Math.abs(value) < 1e21 ? value.toFixed(decimals) : String(Number(value.toPrecision(6)));
  }

  function panel(svg, top, height, xs, ys, label) {
    const [xMin, xMax] = [xs[0], xs[xs.length - 1] === xs[0] ? xs[0] + 1 : xs[xs.length - 1]];
    const [yMin, yMax, yStep] = range(ys);
    const X = (x) => LEFT + (x - xMin) / (xMax - xMin) * PLOT_WIDTH;
    // In halves, which cannot overflow however far apart yMin and yMax are.
    const Y = (y) => top + height - (y / 2 - yMin / 2) / (yMax / 2 - yMin / 2) * height;
    svg.append(element("rect", { x: LEFT, y: top, width: PLOT_WIDTH, height, fill: "none", stroke: "#444" }));
    // Counted, not summed: a step can neither stall the loop nor pass yMax.
    const ticks = Math.min(1000, Math.floor((yMax / 2 - yMin / 2) / (yStep / 2) + 0.5));
    for (let k = 0; k <= ticks; ++k) {
      const value = Math.min(2 * (yMin / 2 + k * (yStep / 2)), yMax);
      const py = Y(value);
      svg.append(element("line", { x1: LEFT, y1: py, x2: LEFT + PLOT_WIDTH, y2: py, stroke: "#ddd" }));
      svg.append(element("text", { x: LEFT - 6, y: py + 4, "text-anchor": "end", class: "tick" }, tickText(value, yStep)));
    }
    const step = Math.max(1, Math.ceil((xMax - xMin) / 8 / 10) * 10);
    for (let x = Math.ceil(xMin / step) * step; x <= xMax; x += step) {
      const px = X(x);
      svg.append(element("line", { x1: px, y1: top, x2: px, y2: top + height, stroke: "#eee" }));
      svg.append(element("text", { x: px, y: top + height + 16, "text-anchor": "middle" }, String(x)));
    }
    svg.append(element("text", {
      transform: `translate(${LEFT - 66} ${top + height / 2}) rotate(-90)`, "text-anchor": "middle",
    }, label));
    return (values, style) => {
      const points = [];
      values.forEach((v, i) => { if (Number.isFinite(v)) points.push(`${X(xs[i])},${Y(v)}`); });
      svg.append(element("polyline", { points: points.join(" "), fill: "none", ...style }));
    };
  }

  // xs: the wavelengths (or sample numbers); returns the <svg> element.
  function draw(title, xs, xLabel, before, after) {
    const svg = element("svg", {
      xmlns: SVG, width: WIDTH, height: 580, viewBox: `0 0 ${WIDTH} 580`, role: "img",
      "aria-label": `${title}: before and after conversion`, "font-family": "sans-serif", "font-size": 12,
    });
    svg.append(element("rect", { width: "100%", height: "100%", fill: "white" }));
    svg.append(element("text", { x: LEFT + PLOT_WIDTH / 2, y: 24, "text-anchor": "middle", "font-size": 15 }, title));
    const curves = panel(svg, 44, 300, xs, [...before, ...after], "value");
    curves(before, { stroke: "#1f77b4", "stroke-width": 2, class: "before" });
    curves(after, { stroke: "#d62728", "stroke-width": 1.5, "stroke-dasharray": "6 3", class: "after" });
    // Right of the plots, where it covers no curve.
    const legend = element("g", { class: "legend", transform: `translate(${LEFT + PLOT_WIDTH + 14} 44)` });
    legend.append(element("rect", { width: 140, height: 44, fill: "white", stroke: "#999" }),
      element("line", { x1: 8, y1: 15, x2: 36, y2: 15, stroke: "#1f77b4", "stroke-width": 2 }),
      element("text", { x: 42, y: 19 }, "before"),
      element("line", { x1: 8, y1: 33, x2: 36, y2: 33, stroke: "#d62728", "stroke-width": 1.5, "stroke-dasharray": "6 3" }),
      element("text", { x: 42, y: 37 }, "after"));
    svg.append(legend);
    const change = after.map((v, i) => v - before[i]);
    panel(svg, 384, 150, xs, change, "after - before")(change, { stroke: "#2ca02c", "stroke-width": 1.5, class: "difference" });
    svg.append(element("text", { x: LEFT + PLOT_WIDTH / 2, y: 568, "text-anchor": "middle" }, xLabel));
    return svg;
  }

  global.TarvikPlot = Object.freeze({ draw });
})(self);
