/*
 * Builds the weight table for one illuminant and observer, and turns a spectrum into XYZ by three
 * weighted sums. The constructor does the costly part once: weights over the full grid, scaled,
 * folded into the bands the file has, and summed to give the white. ConvertedPositions and
 * ConvertedValues prepare the input by locating the converted bands among all bands and dividing
 * their values by the scale. Xyz then needs exactly one value per weight, in the same band order.
 */
#include "tristimulus_weights.h"

#include <algorithm>
#include <stdexcept>

#include "data/colour_tables.h"

namespace tarvik_convert {
namespace {

using colour_tables::kFirstNm;
using colour_tables::kLastNm;
using colour_tables::kSampleCount;
using colour_tables::kStepNm;

constexpr int kBandNm = 10;
constexpr int kGridBands = (kLastNm - kFirstNm) / kBandNm + 1;  // 360-780 nm: 43
constexpr int kFinePerBand = kBandNm / kStepNm;

// Lagrange basis at `x` for nodes 0..n-1 (in band units), node `j`.
double LagrangeBasis(int n, int j, double x) {
    // The product is 1 at node j and 0 at the other nodes. Halfway between the middle two of four
    // nodes, x = 1.5, the bases are -0.0625, 0.5625, 0.5625 and -0.0625.
    double value = 1;
    for (int m = 0; m < n; ++m) {
        if (m != j) value *= (x - m) / (j - m);
    }
    return value;
}

// Weights on the whole 360-780 nm grid, unnormalised: each 5 nm sample's
// product S * cmf spread over the 10 nm bands that interpolate it.
std::array<std::array<double, 3>, kGridBands> FullGridWeights(Illuminant illuminant, Observer observer) {
    const auto &source = colour_tables::kIlluminants[static_cast<int>(illuminant)].values;
    const auto &cmf = colour_tables::kObservers[static_cast<int>(observer)].xyz;
    std::array<std::array<double, 3>, kGridBands> weights{};
    for (int s = 0; s < kSampleCount; ++s) {
        const int band = s / kFinePerBand;
        const double offset = static_cast<double>(s % kFinePerBand) / kFinePerBand;
        // Nodes: the two bands either side, or three at the grid's ends.
        int first = band - 1, nodes = 4;
        // A sample on a band goes wholly to that band. This case has to come first: at the last
        // sample, the four-node default would index past the end of the grid.
        if (offset == 0) {
            first = band, nodes = 1;
        } else if (band == 0) {
            first = 0, nodes = 3;
        } else if (band + 1 == kGridBands - 1) {
            // The last interval has no band beyond its right end, so it uses the final three: for
            // band 41 these are 40, 41 and 42.
            first = band - 1, nodes = 3;
        }
        for (int j = 0; j < nodes; ++j) {
            const double basis = LagrangeBasis(nodes, j, band - first + offset);
            for (int c = 0; c < 3; ++c) weights[first + j][c] += basis * source[s] * cmf[c].values[s];
        }
    }
    return weights;
}

}  // namespace

TristimulusWeights::TristimulusWeights(Illuminant illuminant, Observer observer, int firstNm, int count) {
    const int firstBand = (firstNm - kFirstNm) / kBandNm;
    // The remainder test is needed because the division truncates: 365 nm would otherwise pass as
    // band 0.
    if (count < 2 || (firstNm - kFirstNm) % kBandNm != 0 || firstBand < 0 || firstBand + count > kGridBands) {
        throw std::invalid_argument("no weights for that range");
    }
    const auto full = FullGridWeights(illuminant, observer);
    // Summed over the full grid before folding. Folding moves weights without losing any, so the
    // white's Y is 100 whatever range the file covers, up to rounding.
    double ySum = 0;
    for (const auto &w : full) ySum += w[1];
    weights_.assign(count, {0, 0, 0});
    for (int b = 0; b < kGridBands; ++b) {
        // For a file of 400-700 nm, firstBand is 4 and count 31: bands 0 to 4 all add to the first
        // weight, and bands 34 to 42 to the last.
        const int target = std::clamp(b - firstBand, 0, count - 1);  // unmeasured ends fold in
        for (int c = 0; c < 3; ++c) weights_[target][c] += full[b][c] * (100 / ySum);
    }
    for (const auto &w : weights_) {
        white_.X += w[0];
        white_.Y += w[1];
        white_.Z += w[2];
    }
}

std::vector<int> ConvertedPositions(const BandLayout &layout) {
    std::vector<int> positions;
    for (const SpectralBand &band : layout.converted) {
        // Bands are matched by their column in the file, and the result keeps the order of
        // layout.converted, which the weights rely on.
        const auto it = std::find_if(layout.all.begin(), layout.all.end(),
                                     [&](const SpectralBand &b) { return b.field == band.field; });
        if (it == layout.all.end()) throw std::invalid_argument("a converted band that is not among all bands");
        positions.push_back(static_cast<int>(it - layout.all.begin()));
    }
    return positions;
}

// Writes into the caller's vector to avoid an allocation per row. It must already have one element
// per position, and the returned span is valid only until the vector is next written or resized.
std::span<const double> ConvertedValues(const std::vector<int> &positions, std::span<const double> all,
                                        double scale, std::vector<double> &out) {
    for (std::size_t b = 0; b < positions.size(); ++b) {
        if (static_cast<std::size_t>(positions[b]) >= all.size()) {
            throw std::invalid_argument("fewer spectral values than the layout has bands");
        }
        out[b] = all[positions[b]] / scale;
    }
    return out;
}

cmsCIEXYZ TristimulusWeights::Xyz(std::span<const double> fractions) const {
    if (fractions.size() != weights_.size()) throw std::invalid_argument("band count");
    cmsCIEXYZ xyz{0, 0, 0};
    for (std::size_t b = 0; b < weights_.size(); ++b) {
        xyz.X += weights_[b][0] * fractions[b];
        xyz.Y += weights_[b][1] * fractions[b];
        xyz.Z += weights_[b][2] * fractions[b];
    }
    return xyz;
}

}  // namespace tarvik_convert
