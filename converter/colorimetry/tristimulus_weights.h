// Tristimulus values of spectra on the 10 nm grid by weighting tables in the
// manner of ASTM E308 Table 5: weights from the 5 nm colour-matching
// functions and illuminant by the E2022 procedure (the 10 nm spectrum is
// taken as interpolated by Lagrange polynomials, cubic inside and quadratic
// in the end intervals of 360-780 nm), then the weights of the wavelengths a
// file does not cover added to its end bands. No bandpass correction: the
// spectra are taken as the values at their wavelengths (Table 5, not 6).
#pragma once

#include <lcms2.h>

#include <array>
#include <span>
#include <vector>

#include "colour_conditions.h"
#include "wavelength_bands.h"

namespace tarvik_convert {

class TristimulusWeights {
public:
    // Bands firstNm, firstNm + 10, ... (count of them), inside 360-780 nm.
    TristimulusWeights(Illuminant illuminant, Observer observer, int firstNm, int count);

    // `fractions`: one value per band, 1 = perfect white. Y of that white is 100.
    cmsCIEXYZ Xyz(std::span<const double> fractions) const;
    // The perfect reflecting diffuser: the sums of the weights.
    cmsCIEXYZ White() const { return white_; }
    // x, y, z weights of each band.
    const std::vector<std::array<double, 3>> &Weights() const { return weights_; }

private:
    std::vector<std::array<double, 3>> weights_;
    cmsCIEXYZ white_{};
};

// Where each band of layout.converted sits among layout.all.
std::vector<int> ConvertedPositions(const BandLayout &layout);
// The values of `all` (layout.all's) at `positions`, divided by `scale`, in `out`
// (one per position).
std::span<const double> ConvertedValues(const std::vector<int> &positions, std::span<const double> all,
                                        double scale, std::vector<double> &out);

}  // namespace tarvik_convert
