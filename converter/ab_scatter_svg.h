// The a*b* differences of a comparison's patches as a scatter in SVG:
// Δa* across, Δb* up, before and (when a file was converted) after
// conversion, on one square scale about 0 with round ticks and the legend
// beside the data, never over it.
#pragma once

#include <string>
#include <vector>

namespace tarvik_convert {

struct ScatterSeries {
    std::string name;   // in the legend; a word of it is its class
    std::string cls;    // "before", "after"
    std::vector<std::pair<double, double>> points;  // (Δa*, Δb*)
};

// Points that would fall on one another (in one cell of 2 units of the
// picture, less than a mark's radius) are drawn once, so the picture stays small for any patch count;
// each series' group says how many it holds and how many it draws.
std::string AbScatterSvg(const std::vector<ScatterSeries> &series, const std::string &title);

}  // namespace tarvik_convert
