// The weighting tables against published figures and their own invariants.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "fixture_files.h"
#include "tristimulus_weights.h"

namespace tarvik_convert {
namespace {

struct PublishedWhite {
    Illuminant illuminant;
    Observer observer;
    double x, z;
};

// ASTM E308 Table 5 white points (10 nm, 360-780 nm), check figures rather than
// data. The largest gaps: colord writes D50 to three decimals (Xn -0.008,
// Zn -0.017) and E308 derived D65 from finer data (Zn +0.02).
constexpr PublishedWhite kTable5Whites[] = {
    {Illuminant::kA, Observer::k2, 109.850, 35.585},    {Illuminant::kC, Observer::k2, 98.074, 118.232},
    {Illuminant::kD50, Observer::k2, 96.422, 82.521},   {Illuminant::kD55, Observer::k2, 95.682, 92.149},
    {Illuminant::kD65, Observer::k2, 95.047, 108.883},  {Illuminant::kD75, Observer::k2, 94.972, 122.638},
    {Illuminant::kF2, Observer::k2, 99.186, 67.393},    {Illuminant::kF7, Observer::k2, 95.041, 108.747},
    {Illuminant::kF11, Observer::k2, 100.962, 64.350},  {Illuminant::kA, Observer::k10, 111.144, 35.200},
    {Illuminant::kC, Observer::k10, 97.285, 116.145},   {Illuminant::kD50, Observer::k10, 96.720, 81.427},
    {Illuminant::kD55, Observer::k10, 95.799, 90.926},  {Illuminant::kD65, Observer::k10, 94.811, 107.304},
    {Illuminant::kD75, Observer::k10, 94.416, 120.641}, {Illuminant::kF2, Observer::k10, 103.279, 69.027},
    {Illuminant::kF7, Observer::k10, 95.792, 107.686},  {Illuminant::kF11, Observer::k10, 103.863, 65.607},
};

TEST(TristimulusWeights, WhitesMatchAstmE308Table5) {
    for (const PublishedWhite &w : kTable5Whites) {
        // The whole grid of the tables, as E308 tabulates it (folding keeps the white anyway).
        const TristimulusWeights weights(w.illuminant, w.observer, 360, 43);
        SCOPED_TRACE(IlluminantName(w.illuminant) + "/" + ObserverName(w.observer));
        EXPECT_NEAR(weights.White().X, w.x, 0.025);
        EXPECT_DOUBLE_EQ(weights.White().Y, 100);
        EXPECT_NEAR(weights.White().Z, w.z, 0.025);
    }
}

// Every illuminant the converter knows (the generated facts), with or without
// a published white: against the white reference_colorimetry.py computes
// from colord-data on its own. An illuminant it cannot give fails here.
TEST(TristimulusWeights, EveryIlluminantsWhiteMatchesAnIndependentComputation) {
    std::map<std::pair<std::string, std::string>, std::tuple<double, double, double>> whites;
    std::ifstream file(testing::FixturePath("whites.txt"));
    ASSERT_TRUE(file) << testing::FixturePath("whites.txt");
    for (std::string line; std::getline(file, line);) {
        std::istringstream words(line);
        std::string name, observer;
        double x = 0, y = 0, z = 0;
        words >> name >> observer >> x >> y >> z;
        whites[{name, observer}] = {x, y, z};
    }
    for (std::size_t i = 0; i < std::size(kIlluminantNames); ++i) {
        for (std::size_t o = 0; o < std::size(kObserverNames); ++o) {
            const std::string name(kIlluminantNames[i]), observer(kObserverNames[o]);
            SCOPED_TRACE(name + "/" + observer);
            const auto expected = whites.find({name, observer});
            if (expected == whites.end()) {
                ADD_FAILURE() << "reference_colorimetry.py gives no white: a colord-data file, or for a "
                                 "daylight with none its name in DAYLIGHT_ONLY";
                continue;
            }
            const TristimulusWeights weights(static_cast<Illuminant>(i), static_cast<Observer>(o), 360, 43);
            const auto [x, y, z] = expected->second;
            EXPECT_NEAR(weights.White().X, x, 1e-3);
            EXPECT_NEAR(weights.White().Y, y, 1e-9);
            EXPECT_NEAR(weights.White().Z, z, 1e-3);
        }
    }
}

TEST(TristimulusWeights, FoldingTheEndsKeepsTheWhiteAndTheInterior) {
    const TristimulusWeights wide(Illuminant::kD50, Observer::k2, 360, 40);
    const TristimulusWeights narrow(Illuminant::kD50, Observer::k2, 400, 31);
    EXPECT_NEAR(narrow.White().X, wide.White().X, 1e-9);
    EXPECT_NEAR(narrow.White().Z, wide.White().Z, 1e-9);
    // 410-690 nm are the same bands in both; 400 and 700 nm take the ends.
    for (int b = 1; b < 30; ++b) {
        for (int c = 0; c < 3; ++c) EXPECT_DOUBLE_EQ(narrow.Weights()[b][c], wide.Weights()[b + 4][c]);
    }
    double below = 0;
    for (int b = 0; b <= 4; ++b) below += wide.Weights()[b][1];
    EXPECT_NEAR(narrow.Weights()[0][1], below, 1e-12);
    // A flat spectrum is that fraction of the white.
    const std::vector<double> grey(31, 0.25);
    EXPECT_NEAR(narrow.Xyz(grey).Y, 25, 1e-9);
}

TEST(TristimulusWeights, RefusesRangesOffTheGrid) {
    EXPECT_THROW(TristimulusWeights(Illuminant::kD50, Observer::k2, 350, 31), std::invalid_argument);
    EXPECT_THROW(TristimulusWeights(Illuminant::kD50, Observer::k2, 405, 31), std::invalid_argument);
    EXPECT_THROW(TristimulusWeights(Illuminant::kD50, Observer::k2, 400, 40), std::invalid_argument);
}

}  // namespace
}  // namespace tarvik_convert
