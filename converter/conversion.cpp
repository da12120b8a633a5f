#include "conversion.h"

#include <algorithm>
#include <charconv>
#include <span>

#include "TarvikStandard.h"
#include "codes.h"
#include "errors.h"
#include "facts.h"
#include "option_words.h"

namespace tarvik_convert {
namespace {

[[noreturn]] void RefuseConversion(const Conversion &conversion, const std::string &where) {
    throw DataError(where, NotOffered(conversion, true));
}

}  // namespace

void CheckCodes(const Conversion &conversion, const std::string &where) {
    if (CodesRefusal(conversion)) RefuseConversion(conversion, where);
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

std::string DescribeConversion(const Conversion &conversion, const BandLayout &layout,
                               const DecimalsChoice &decimals) {
    std::string text = "tarvik-convert " TARVIK_CONVERT_VERSION ": standard " +
                       std::to_string(conversion.from) + " to " + std::to_string(conversion.to) +
                       ", condition " + std::to_string(conversion.condition) + ", " +
                       RangeText(layout.range.first, layout.range.last);
    if (conversion.from == conversion.to) text += " copied";
    if (layout.Partial()) text += ", other bands unchanged";
    text += DroppedNote(layout);
    if (conversion.from != conversion.to) text += DecimalsNote(decimals);
    return text;
}

namespace {

// The code at `at` in `text`; moves `at` past it.
std::optional<std::int32_t> CodeAt(std::string_view text, std::size_t &at) {
    std::int32_t code = 0;
    const auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), code);
    if (error != std::errc()) return std::nullopt;
    at = static_cast<std::size_t>(end - text.data());
    return code;
}

// The record's last "standard A to B", for the standard and for messages.
struct LastConversion {
    std::int32_t target = 0;
    std::string_view text;
};

std::optional<LastConversion> FindLastConversion(std::string_view record) {
    constexpr std::string_view kStandard = "standard ", kTo = " to ";
    std::optional<LastConversion> last;
    for (std::size_t begin = record.find(kStandard); begin != std::string_view::npos;
         begin = record.find(kStandard, begin + 1)) {
        std::size_t at = begin + kStandard.size();
        if (!CodeAt(record, at) || record.substr(at, kTo.size()) != kTo) continue;
        at += kTo.size();
        if (const auto target = CodeAt(record, at)) last = {*target, record.substr(begin, at - begin)};
    }
    return last;
}

}  // namespace

std::optional<std::int32_t> RecordedStandard(std::string_view record) {
    const auto last = FindLastConversion(record);
    return last ? std::optional(last->target) : std::nullopt;
}

std::int32_t SettledStandard(const std::optional<std::string_view> &record, const ErrorPlace &where,
                             const std::string &part) {
    const auto standard = record ? RecordedStandard(*record) : std::nullopt;
    if (!standard) {
        throw StandardNeeded(DataError::Where(where) + ": " + part +
                                 " records no standard it was converted to (no " + kRecordKeyword +
                                 " record names one), so " + OptionWord(OptionId::kFrom) + " is needed" + SeeHelp(),
                             where.line);
    }
    return *standard;
}

bool RecordAgrees(const Conversion &conversion, const FromSetting &setting,
                  const std::optional<std::string_view> &record) {
    if (setting.fromRecord && setting.settledBy.empty()) return true;  // nothing to agree with yet
    const auto standard = record ? RecordedStandard(*record) : std::nullopt;
    return standard ? *standard == conversion.from : !setting.fromRecord;
}

void CheckRecordedStandard(const Conversion &conversion, const FromSetting &setting,
                           const std::optional<std::string_view> &record, const ErrorPlace &where,
                           const std::string &part) {
    if (RecordAgrees(conversion, setting, record)) return;
    const auto last = record ? FindLastConversion(*record) : std::nullopt;
    const std::string from = std::to_string(conversion.from);
    if (!last) {
        throw DataError(where, part + " records no conversion, but " + setting.settledBy +
                                   " was converted to standard " + from +
                                   ": give " + OptionWord(OptionId::kFrom) + " to convert them all from one standard");
    }
    const std::string recorded = std::to_string(last->target);
    if (setting.fromRecord) {
        throw DataError(where, part + " was converted to standard " + recorded + ", but " +
                                   setting.settledBy + " to standard " + from +
                                   ": parts converted differently cannot be converted as one file");
    }
    throw DataError(where, part + " was converted to standard " + recorded + " already (the last conversion its " +
                               kRecordKeyword + " record names is \"" + std::string(last->text) +
                               "\"), but " + OptionWord(OptionId::kFrom) + " says " +
                               from + ": converting it from standard " + from +
                               " would convert its curves twice; leave " + OptionWord(OptionId::kFrom) +
                               " out to convert from standard " + recorded);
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
