// Draws a curve before and after conversion as tarvik-convert's --plot
// does: both curves in the upper panel, after - before in the lower one.
// Built with DOM calls, so no value ever reaches the page as markup.
(function (global) {
  "use strict";
  const SVG = "http://www.w3.org/2000/svg";
  const WIDTH = 760, LEFT = 80, PLOT_WIDTH = 640;

  function element(name, attributes, text) {
    const node = document.createElementNS(SVG, name);
    for (const [key, value] of Object.entries(attributes)) node.setAttribute(key, String(value));
    if (text !== undefined) node.textContent = text;
    return node;
  }

  function range(values) {
    let min = Infinity, max = -Infinity;
    for (const v of values) {
      if (Number.isFinite(v)) { min = Math.min(min, v); max = Math.max(max, v); }
    }
    if (min === Infinity) return [0, 1];
    if (min === max) return [min - 0.5, max + 0.5];
    const pad = (max - min) * 0.05;
    return [min - pad, max + pad];
  }

  function panel(svg, top, height, xs, ys, label) {
    const [xMin, xMax] = [xs[0], xs[xs.length - 1] === xs[0] ? xs[0] + 1 : xs[xs.length - 1]];
    const [yMin, yMax] = range(ys);
    const X = (x) => LEFT + (x - xMin) / (xMax - xMin) * PLOT_WIDTH;
    const Y = (y) => top + height - (y - yMin) / (yMax - yMin) * height;
    svg.append(element("rect", { x: LEFT, y: top, width: PLOT_WIDTH, height, fill: "none", stroke: "#444" }));
    for (let i = 0; i <= 4; ++i) {
      const value = yMin + (yMax - yMin) * i / 4;
      const py = Y(value);
      svg.append(element("line", { x1: LEFT, y1: py, x2: LEFT + PLOT_WIDTH, y2: py, stroke: "#ddd" }));
      svg.append(element("text", { x: LEFT - 6, y: py + 4, "text-anchor": "end" }, String(Number(value.toPrecision(3)))));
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
    const legend = element("g", { transform: `translate(${LEFT + PLOT_WIDTH - 150} 64)` });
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
