// The --plot picture read as a reader would: ticks at round values whatever
// the curves' range, and the legends clear of the curves.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <regex>
#include <string>
#include <vector>

#include "patch_views.h"

namespace tarvik_convert {
namespace {

PatchCurves Curves(std::vector<double> before, std::vector<double> after) {
    PatchCurves patch;
    patch.id = "P1";
    patch.row = 1;
    for (std::size_t i = 0; i < before.size(); ++i) patch.wavelengths.push_back(400 + 10 * static_cast<int>(i));
    patch.before = std::move(before);
    patch.after = std::move(after);
    return patch;
}

// The value labels of each panel, top panel first: right-aligned texts left of the plots.
std::vector<std::vector<double>> TickLabels(const std::string &svg) {
    static const std::regex tick("<text x=\"74\\.00\" y=\"([-0-9.]+)\" dy=\"4\" text-anchor=\"end\">([^<]*)</text>");
    std::vector<std::vector<double>> panels(1);
    double lastY = -1;
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), tick); it != std::sregex_iterator(); ++it) {
        const double y = std::strtod((*it)[1].str().c_str(), nullptr);
        // Within a panel ticks climb (y falls); a jump down the page starts the next panel.
        if (lastY >= 0 && y > lastY) panels.emplace_back();
        panels.back().push_back(std::strtod((*it)[2].str().c_str(), nullptr));
        lastY = y;
    }
    return panels;
}

bool IsRoundStep(double step) {
    const double power = std::pow(10, std::floor(std::log10(step)));
    for (double factor : {1.0, 2.0, 5.0, 10.0}) {
        if (std::fabs(step / (factor * power) - 1) < 1e-6) return true;
    }
    return false;
}

TEST(PlotLayout, TicksFallOnRoundStepsForEveryRange) {
    const double ulpApart = std::nextafter(0.5, 1.0);
    const struct {
        const char *name;
        std::vector<double> before, after;
    } cases[] = {
        {"reflectance", {0.075, 0.2, 0.43}, {0.08, 0.25, 0.41}},
        {"small signed differences", {0.1, 0.2, 0.3}, {0.09797, 0.200104, 0.3}},
        {"flat", std::vector<double>(31, 0.5), std::vector<double>(31, 0.5)},
        {"one ulp apart", {0.5, ulpApart, 0.5}, {0.5, ulpApart, 0.5}},
        {"a 3 to 21 range rounded out to a coarser one", {3, 11, 21}, {3, 12, 21}},
        {"large", {1200, 3400, 5600}, {1100, 3500, 5900}},
        {"zero", std::vector<double>(31, 0.0), std::vector<double>(31, 0.0)},
        {"negative", {-7.3, -2.1, -0.4}, {-7.1, -2.4, -0.5}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string svg = PlotPatchSvg(Curves(c.before, c.after), "t");
        const auto panels = TickLabels(svg);
        ASSERT_EQ(panels.size(), 2u) << svg;
        for (const auto &ticks : panels) {
            ASSERT_GE(ticks.size(), 3u);
            ASSERT_LE(ticks.size(), 12u);
            const double step = ticks[1] - ticks[0];
            EXPECT_TRUE(IsRoundStep(step)) << step;
            for (std::size_t i = 0; i < ticks.size(); ++i) {
                EXPECT_NEAR(ticks[i] - ticks[0], i * step, step * 1e-6) << i;
                // On a multiple of the step, not merely a step from an odd start.
                EXPECT_NEAR(ticks[i] / step, std::round(ticks[i] / step), 1e-6) << ticks[i];
            }
        }
    }
}

// Whatever the curves do from 650 to 730 nm, the legends cover none of
// them: each box stands right of the plot area.
TEST(PlotLayout, LegendsStandOutsideThePlotArea) {
    PatchCurves patch = Curves(std::vector<double>(36, 0.9), std::vector<double>(36, 0.95));
    patch.colours = PatchColours{{0.4, 0.4, 0.3}, {0.42, 0.43, 0.33}, {0.9642, 1.0, 0.8249}};
    const std::string svg = PlotPatchSvg(patch, "t");
    std::smatch plot;
    ASSERT_TRUE(std::regex_search(svg, plot, std::regex("<rect x=\"([0-9.]+)\" y=\"[0-9.]+\" width=\"([0-9.]+)\"")));
    const double plotRight = std::stod(plot[1]) + std::stod(plot[2]);
    static const std::regex box("<g class=\"(legend|swatches)\" transform=\"translate\\(([0-9.]+) [0-9.]+\\)\"><rect width=\"([0-9.]+)\"");
    int boxes = 0;
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), box); it != std::sregex_iterator(); ++it, ++boxes) {
        SCOPED_TRACE((*it)[1].str());
        const double left = std::stod((*it)[2]), right = left + std::stod((*it)[3]);
        EXPECT_GT(left, plotRight);
        EXPECT_LE(right, std::stod(svg.substr(svg.find("width=\"") + 7)));
    }
    EXPECT_EQ(boxes, 2);
}

}  // namespace
}  // namespace tarvik_convert
