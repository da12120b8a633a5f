// Colour differences between original and converted spectra, for the report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "conversion_differences.h"
#include "fixture_files.h"

namespace tarvik_convert {
namespace {

// Keeps a copy of each reported difference, so the test can work out its own percentile and
// maximum from the full list and hold the summary against them.
struct Collected : ReportSink {
    std::vector<PatchDifference> rows;
    void Patch(const PatchDifference &d) override { rows.push_back(d); }
};

TEST(ConversionDifferences, ReportsEveryPatchAndSummarises) {
    const auto before = testing::ReadFixture("cgats17_D50_2_36_v0.txt");
    const auto after = testing::ReadFixture("cgats17_D50_2_36_v1.txt");
    Collected sink;
    ConversionDifferences differences(before.layout, Illuminant::kD50, Observer::k2, 1, &sink);
    for (std::size_t r = 0; r < before.rows.size(); ++r) {
        // The second column carries the patch name, and rows are numbered from 1.
        differences.Patch(before.rows[r][1], static_cast<int>(r + 1), before.Bands(r), after.Bands(r));
    }
    ASSERT_EQ(sink.rows.size(), before.rows.size());
    EXPECT_EQ(sink.rows[0].patch, "TCS01");
    const DifferenceSummary s = differences.Summary();
    std::vector<double> des;
    for (const auto &d : sink.rows) {
        EXPECT_GT(d.de2000, 0);
        EXPECT_GT(d.de76, 0);
        des.push_back(d.de2000);
    }
    std::sort(des.begin(), des.end());
    // Nearest-rank percentile on the sorted list: with 30 values 0.95 * 30 = 28.5 rounds up to
    // rank 29, which is index 28.
    const double exactP95 = des[static_cast<std::size_t>(std::ceil(0.95 * des.size())) - 1];
    EXPECT_NEAR(s.p95, exactP95, ConversionDifferences::kHistogramStep);
    // The summary may lie above the exact percentile by up to one histogram step but not below it;
    // the 1e-12 only absorbs floating-point rounding.
    EXPECT_GE(s.p95 + 1e-12, exactP95);
    EXPECT_DOUBLE_EQ(s.max, des.back());
    EXPECT_EQ(s.patches, static_cast<long>(des.size()));
    EXPECT_NE(differences.SummaryText().find("(D50/2): mean "), std::string::npos);
}

TEST(ConversionDifferences, UnchangedSpectraDifferByNothing) {
    const auto file = testing::ReadFixture("csv_A_2_40_v0.csv");
    ConversionDifferences differences(file.layout, Illuminant::kA, Observer::k2, 1);
    for (std::size_t r = 0; r < file.rows.size(); ++r) differences.Patch("p", 1, file.Bands(r), file.Bands(r));
    // Exact zero is expected, with no tolerance, because both arguments are the same spectrum.
    EXPECT_EQ(differences.Summary().max, 0);
    EXPECT_EQ(differences.Summary().p95, 0);
}

TEST(ConversionDifferences, ASpectrumThatIsNoColourShowsInTheSummary) {
    const auto file = testing::ReadFixture("csv_A_2_40_v0.csv");
    ConversionDifferences differences(file.layout, Illuminant::kA, Observer::k2, 1);
    std::vector<double> broken = file.Bands(0);
    broken[3] = std::nan("");
    differences.Patch("p", 1, file.Bands(0), broken);
    // An ordinary patch follows the broken one, so the test also catches a maximum that a later
    // comparison with NaN would quietly replace.
    differences.Patch("q", 2, file.Bands(1), file.Bands(1));
    EXPECT_TRUE(std::isnan(differences.Summary().max));
}

}  // namespace
}  // namespace tarvik_convert
