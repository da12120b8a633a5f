/*
 * Works out from a table's field names which fields hold spectral bands and which of them are to
 * be converted. Each name is read as a wavelength or passed over, and the bands found are sorted,
 * checked against the 10 nm grid and matched with a range to convert. Each check relies on the
 * ones before it, so their order matters. Bands that cannot be used end in a DataError that names
 * the place and the wavelengths. Nothing is kept between calls.
 */
#include "wavelength_bands.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

#include "errors.h"
#include "option_words.h"
#include "sample_text.h"

namespace tarvik_convert {
namespace {

// Longest first, so that "spectral_nm_" wins over "spectral_".
constexpr std::string_view kNamePrefixes[] = {
    "spectral_nm_", "spectral_nm", "spectral_", "spectral", "spec_nm_", "spec_nm", "spec_",
    "spec",         "nm_",         "nm",        "wl_",      "wl",       "r_",      "r",
    "\xce\xbb"};  // a lambda, in UTF-8

// Wavelengths outside this span are not spectral bands of a colour
// instrument; a field called "1" is an index, not 1 nm.
constexpr double kLowestWavelength = 100;
constexpr double kHighestWavelength = 2500;

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// the bytes of a UTF-8 lambda are where char is signed.
std::string Lowercase(std::string_view text) {
    std::string lower(text);
    for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// Cuts `prefix` off the front of `text`, or leaves `text` as it was and returns false. A text
// shorter than the prefix simply compares unequal, as substr stops at its end.
bool ConsumePrefix(std::string_view &text, std::string_view prefix) {
    if (text.substr(0, prefix.size()) != prefix) return false;
    text.remove_prefix(prefix.size());
    return true;
}

// Takes one separator at most, so a second one stays in the text and makes the name fail later.
bool ConsumeSeparator(std::string_view &text) {
    if (!text.empty() && (text.front() == '_' || text.front() == '-' || text.front() == ' ')) {
        text.remove_prefix(1);
        return true;
    }
    return false;
}

std::string FieldText(const std::vector<std::string> &names, int field) {
    return "'" + names[static_cast<std::size_t>(field)] + "'";
}

std::string SampleWavelengthText(double wavelength) { return FormatSample(wavelength) + " nm"; }

// The wavelength stays a double until FindBands has refused fractions; `field` is the index into
// the table's field names, which sorting by wavelength must not lose.
struct FoundBand {
    double wavelength;
    int field;
};

// Exact for doubles: 400 leaves 0, while 385 leaves 5 and 400.5 leaves 0.5.
bool OnTenNmGrid(double wavelength) { return std::fmod(wavelength, 10.0) == 0; }

// Sorted bands 10 nm apart throughout.
bool Consecutive(const std::vector<FoundBand> &bands) {
    for (std::size_t i = 1; i < bands.size(); ++i) {
        if (bands[i].wavelength - bands[i - 1].wavelength != 10) return false;
    }
    return true;
}

// The smallest gap between neighbours, taken as the step of the file's grid. Needs sorted bands
// and gives 0 for fewer than two.
double ClosestSpacing(const std::vector<FoundBand> &bands) {
    double closest = bands.size() > 1 ? bands[1].wavelength - bands[0].wavelength : 0;
    for (std::size_t i = 1; i < bands.size(); ++i) {
        closest = std::min(closest, bands[i].wavelength - bands[i - 1].wavelength);
    }
    return closest;
}

// Gaps are compared exactly, so fractional wavelengths whose differences round differently count
// as uneven; that changes only which refusal FindBands words.
bool UniformlySpaced(const std::vector<FoundBand> &bands) {
    const double step = ClosestSpacing(bands);
    for (std::size_t i = 1; i < bands.size(); ++i) {
        if (bands[i].wavelength - bands[i - 1].wavelength != step) return false;
    }
    return true;
}

// "380-780 nm", of sorted bands that need not be whole numbers.
std::string SpanText(const std::vector<FoundBand> &bands) {
    return FormatSample(bands.front().wavelength) + "-" + FormatSample(bands.back().wavelength) +
           " nm";
}

}  // namespace

// For a layout from which FindBands dropped fields, as only then is `finerStep` set. With 400-700
// nm in 5 nm steps, 61 bands, it reports 30 dropped and 31 left.
std::string DroppedWarning(const BandLayout &layout) {
    const std::size_t count = layout.droppedFields.size();
    return "dropped " + std::to_string(count) + (count == 1 ? " band" : " bands") +
           " off the 10 nm grid (the file is on a " + FormatSample(layout.finerStep) +
           " nm grid); the output holds its " + std::to_string(layout.all.size()) + " 10 nm bands";
}

std::string RangeText(int first, int last) {
    return std::to_string(first) + "-" + std::to_string(last) + " nm";
}

std::string SupportedRangesText() {
    std::string text;
    const std::size_t count = std::size(kSupportedRanges);
    for (std::size_t i = 0; i < count; ++i) {
        const SupportedRange &range = kSupportedRanges[i];
        if (i > 0) text += i + 1 == count ? " and " : ", ";
        text += RangeText(range.first, range.last) + " (" + std::to_string(range.count) + " bands)";
    }
    return text;
}

// The whole name must be used up: an optional prefix, a number, an optional "nm".
// "SPECTRAL_NM_380", "380" and "380 nm" all give 380, while "380_2" and "380nm_b" give nothing.
std::optional<double> WavelengthInName(std::string_view name) {
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    // Needs a variable of its own, since `rest` and `suffix` are views into it.
    const std::string lower = Lowercase(name);
    std::string_view rest = lower;

    // A bare number counts too: CSV headers are often just "380".
    for (std::string_view prefix : kNamePrefixes) {
        if (ConsumePrefix(rest, prefix)) {
            ConsumeSeparator(rest);
            break;
        }
    }
    std::size_t digits = 0;
    while (digits < rest.size() &&
           (std::isdigit(static_cast<unsigned char>(rest[digits])) || rest[digits] == '.')) {
        ++digits;
    }
    // The count is tested first, so rest[0] is not read when nothing is left. A number that starts
    // with a point is refused too.
    if (digits == 0 || !std::isdigit(static_cast<unsigned char>(rest[0]))) return std::nullopt;
    double wavelength = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + digits, wavelength);
    // The scan above lets several points through; "1.2.3" stops the parse after "1.2", and the
    // name is refused.
    if (error != std::errc() || end != rest.data() + digits) return std::nullopt;
    rest.remove_prefix(digits);

    // Tried on a copy because a separator counts only with "nm" behind it: "380_nm" passes, "380_"
    // does not.
    std::string_view suffix = rest;
    const bool separated = ConsumeSeparator(suffix);
    if (ConsumePrefix(suffix, "nm")) {
        rest = suffix;
    } else if (separated) {
        return std::nullopt;
    }
    if (!rest.empty()) return std::nullopt;
    // Both limits are themselves accepted.
    if (wavelength < kLowestWavelength || wavelength > kHighestWavelength) return std::nullopt;
    return wavelength;
}

// Returns nothing when no field names a wavelength, and throws when there are bands but they
// cannot be used. Otherwise `all` holds the bands kept and `converted` those inside the chosen
// range, both by ascending wavelength whatever the order of the fields.
std::optional<BandLayout> FindBands(const std::vector<std::string> &fieldNames,
                                    const RangeRequest &request, int grid,
                                    const std::string &where) {
    std::vector<FoundBand> found;
    for (std::size_t i = 0; i < fieldNames.size(); ++i) {
        if (auto wavelength = WavelengthInName(fieldNames[i])) {
            found.push_back({*wavelength, static_cast<int>(i)});
        }
    }
    if (found.empty()) return std::nullopt;
    // Stable, so that two fields with the same wavelength keep their order in the file and the
    // message below names the earlier one first.
    std::stable_sort(found.begin(), found.end(),
                     [](const FoundBand &a, const FoundBand &b) { return a.wavelength < b.wavelength; });
    for (std::size_t i = 1; i < found.size(); ++i) {
        if (found[i].wavelength == found[i - 1].wavelength) {
            throw DataError(where, "wavelength " + SampleWavelengthText(found[i].wavelength) +
                                       " appears twice, in fields " +
                                       FieldText(fieldNames, found[i - 1].field) + " and " +
                                       FieldText(fieldNames, found[i].field));
        }
    }

    // A finer grid (5, 2 or 1 nm) holds the 10 nm bands among its own.
    std::vector<FoundBand> onGrid, offGrid;
    for (const FoundBand &band : found) {
        (OnTenNmGrid(band.wavelength) ? onGrid : offGrid).push_back(band);
    }
    // With 400, 405 and 410, the on-grid bands 400 and 410 are 10 apart, so the file counts as
    // finer. With 400 and 405 only one is on the grid, and the spacing check further down refuses
    // it instead.
    const bool finer = !offGrid.empty() && onGrid.size() >= 2 && Consecutive(onGrid);
    BandLayout layout;
    if (grid == 10 && !offGrid.empty()) {
        if (onGrid.empty()) {
            throw DataError(where, "none of the " + std::to_string(found.size()) +
                                       " spectral bands (" + SpanText(found) +
                                       ") is on the 10 nm grid, so " + OptionWord(OptionId::kGrid, "10") + " has none to convert");
        }
        for (const FoundBand &band : offGrid) layout.droppedFields.push_back(band.field);
        // They were collected by wavelength; this puts them in field order.
        std::sort(layout.droppedFields.begin(), layout.droppedFields.end());
        // Must be measured before `found` is replaced by the on-grid bands, which would no longer
        // show the finer step.
        layout.finerStep = ClosestSpacing(found);
        found = std::move(onGrid);
    } else if (finer && grid != 10) {
        const double step = ClosestSpacing(found);
        const std::string fix = OptionWord(OptionId::kGrid, "10") + " converts its 10 nm bands and drops the others";
        if (UniformlySpaced(found)) {
            throw DataError(where, "the spectral bands are " + FormatSample(step) + " nm apart (" +
                                       SpanText(found) + "): the file is on a " +
                                       FormatSample(step) + " nm grid; " + fix);
        }
        throw DataError(where, std::to_string(offGrid.size()) + " of the spectral bands (" +
                                   SpanText(found) + ") lie between those of the 10 nm grid, " +
                                   "such as " + SampleWavelengthText(offGrid.front().wavelength) +
                                   "; " + fix);
    }
    for (const FoundBand &band : found) {
        // Past this loop every wavelength is a whole number, so the conversion to int below loses
        // nothing.
        if (band.wavelength != std::floor(band.wavelength)) {
            throw DataError(where, "field " + FieldText(fieldNames, band.field) + " is at " +
                                       SampleWavelengthText(band.wavelength) +
                                       ", which is not on the 10 nm grid");
        }
    }

    for (const FoundBand &band : found) {
        layout.all.push_back({static_cast<int>(band.wavelength), band.field});
    }
    const int first = layout.all.front().wavelength;
    const int last = layout.all.back().wavelength;

    // One spacing everywhere, and that spacing 10 nm.
    std::vector<int> steps;
    for (std::size_t i = 1; i < layout.all.size(); ++i) {
        steps.push_back(layout.all[i].wavelength - layout.all[i - 1].wavelength);
    }
    const bool uniform =
        std::all_of(steps.begin(), steps.end(), [&](int step) { return step == steps.front(); });
    // Catches files such as 400, 420, 440. The test for empty comes first because a single band
    // has no steps, and all_of is true for none.
    if (!steps.empty() && uniform && steps.front() != 10) {
        throw DataError(where, "the spectral bands are " + std::to_string(steps.front()) +
                                   " nm apart (" + RangeText(first, last) +
                                   "); the converter works on the 10 nm grid" +
                                   (grid == 10 ? ", and " + OptionWord(OptionId::kGrid, "10") +
                                                     " drops the bands of a finer grid but invents none"
                                               : std::string()));
    }
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (steps[i] == 10) continue;
        const int below = layout.all[i].wavelength;
        const int above = layout.all[i + 1].wavelength;
        // A gap of whole tens means bands are absent: 400, 410, 440 reports 420 and 430 between
        // 410 and 440. Other gaps, such as 405 to 420, are reported as uneven below.
        if (steps[i] % 10 == 0) {
            std::string missing;
            for (int w = below + 10; w < above; w += 10) {
                missing += (missing.empty() ? "" : ", ") + std::to_string(w);
            }
            throw DataError(where, "no spectral field for " + missing + " nm (between " +
                                       std::to_string(below) + " and " + std::to_string(above) +
                                       " nm): the bands must be consecutive on the 10 nm grid");
        }
        throw DataError(where, "uneven spacing of the spectral bands: " + std::to_string(below) +
                                   " nm is followed by " + std::to_string(above) + " nm (" +
                                   std::to_string(steps[i]) +
                                   " nm apart); the bands must be 10 nm apart");
    }

    // From here on neighbouring bands are exactly 10 nm apart, so the two ends describe them all.
    const std::string foundText =
        "found " + std::to_string(layout.all.size()) + " spectral bands, " + RangeText(first, last);
    const auto inside = [&](const SupportedRange &range) {
        // The remainder keeps out bands that enclose the range but miss its wavelengths: 395, 405
        // ... 705 surrounds 400-700, yet 400 - 395 leaves 5.
        return range.first >= first && range.last <= last && (range.first - first) % 10 == 0;
    };
    std::optional<SupportedRange> chosen;
    switch (request.kind) {
        case RangeRequest::Kind::kExplicit:
            if (!inside(request.range)) {
                throw DataError(where, foundText + ", which does not hold the requested " +
                                           RangeText(request.range.first, request.range.last) + " (" +
                                           OptionWord(OptionId::kRange, std::to_string(request.range.first) + "-" +
                                                                            std::to_string(request.range.last)) +
                                           ")");
            }
            chosen = request.range;
            break;
        case RangeRequest::Kind::kWidest:
            for (const SupportedRange &range : kSupportedRanges) {
                // The last range that fits wins, so "widest" depends on kSupportedRanges listing
                // wider ranges after narrower ones.
                if (inside(range)) chosen = range;
            }
            break;
        case RangeRequest::Kind::kNone:
            for (const SupportedRange &range : kSupportedRanges) {
                if (range.first == first && range.last == last) chosen = range;
            }
            // A range found here only serves the advice in the message. Without a request, extra
            // bands are refused rather than silently carried through.
            if (!chosen) {
                for (const SupportedRange &range : kSupportedRanges) {
                    if (inside(range)) chosen = range;
                }
                if (chosen) {
                    throw DataError(
                        where, foundText + ", more than a supported range (" +
                                   SupportedRangesText() + "). To convert " +
                                   RangeText(chosen->first, chosen->last) +
                                   " and carry the other bands through unchanged, add " +
                                   OptionWord(OptionId::kRange, std::to_string(chosen->first) + "-" +
                                                                    std::to_string(chosen->last)) +
                                   " (or " + OptionWord(OptionId::kRange, "widest") + ")");
                }
            }
            break;
    }
    if (!chosen) {
        throw DataError(where, foundText + "; the supported ranges are " + SupportedRangesText());
    }
    layout.range = *chosen;
    for (const SpectralBand &band : layout.all) {
        // Both ends belong to the range. Bands outside it stay in `all` only; with 380-780 found
        // and 400-700 chosen, 380, 390 and 710-780 are not converted.
        if (band.wavelength >= chosen->first && band.wavelength <= chosen->last) {
            layout.converted.push_back(band);
        }
    }
    return layout;
}

}  // namespace tarvik_convert
