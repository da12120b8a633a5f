#include "conversion.h"

#include <algorithm>
#include <span>

#include "TarvikStandard.h"
#include "errors.h"
#include "facts.h"

namespace tarvik_convert {
namespace {

[[noreturn]] void RefuseConversion(const Conversion &conversion, const std::string &where) {
    throw DataError(where, "the conversion from standard " + std::to_string(conversion.from) +
                               " to standard " + std::to_string(conversion.to) +
                               " under condition " + std::to_string(conversion.condition) +
                               " is not offered (standards are " + std::string(kStandardsText) +
                               "; conditions are " + std::string(kConditionsText) + ")");
}

bool Listed(std::span<const int> codes, std::int32_t code) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

}  // namespace

void CheckCodes(const Conversion &conversion, const std::string &where) {
    if (!Listed(kStandards, conversion.from) || !Listed(kStandards, conversion.to) ||
        !Listed(kConditions, conversion.condition)) {
        RefuseConversion(conversion, where);
    }
}

void CheckConversionOffered(const Conversion &conversion, const SupportedRange &range,
                            const std::string &where) {
    CheckCodes(conversion, where);
    std::vector<double> probe(static_cast<std::size_t>(range.count), 0.0);
    std::vector<double> result(probe.size());
    if (TarvikCalTransform(probe.data(), range.count, conversion.from, conversion.to,
                           conversion.condition, result.data()) != 1) {
        RefuseConversion(conversion, where);
    }
}

std::string DescribeConversion(const Conversion &conversion, const BandLayout &layout) {
    std::string text = "tarvik-convert " TARVIK_CONVERT_VERSION ": standard " +
                       std::to_string(conversion.from) + " to " + std::to_string(conversion.to) +
                       ", condition " + std::to_string(conversion.condition) + ", " +
                       RangeText(layout.range.first, layout.range.last);
    if (conversion.from == conversion.to) text += " copied";
    if (layout.Partial()) text += ", other bands unchanged";
    return text;
}

std::string PartialWarning(const BandLayout &layout) {
    std::vector<std::string> outside;
    const int first = layout.all.front().wavelength, last = layout.all.back().wavelength;
    if (first < layout.range.first) outside.push_back(RangeText(first, layout.range.first - 10));
    if (last > layout.range.last) outside.push_back(RangeText(layout.range.last + 10, last));
    std::string text = "converted " + RangeText(layout.range.first, layout.range.last) + " only; ";
    for (std::size_t i = 0; i < outside.size(); ++i) text += (i ? " and " : "") + outside[i];
    return text + " carried through unchanged";
}

}  // namespace tarvik_convert
