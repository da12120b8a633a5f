/*
 * Decides whether a conversion may run, and words both the record entry a converted file carries
 * and the refusals. No state is kept between calls, so each check parses the part's record again.
 * With --from left out, SettledStandard takes `from` out of one part's record, and
 * CheckRecordedStandard can then hold other parts to it. That check asks RecordAgrees first and
 * builds a message only when the answer is no.
 */
#include "conversion.h"

#include <algorithm>
#include <span>

#include "TarvikStandard.h"
#include "codes.h"
#include "conversion_record.h"
#include "errors.h"
#include "facts.h"
#include "option_words.h"
#include "sample_text.h"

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
    // A curve of zeros is enough to ask with: the return value is the answer, and the computed
    // curve is thrown away.
    std::vector<double> probe(static_cast<std::size_t>(range.count), 0.0);
    std::vector<double> result(probe.size());
    if (TarvikCalTransform(probe.data(), range.count, conversion.from, conversion.to,
                           conversion.condition, result.data()) != 1) {
        RefuseConversion(conversion, where);
    }
}

std::string DescribeConversion(const Conversion &conversion, const BandLayout &layout,
                               const DecimalsChoice &decimals, const std::string &colorimetry) {
    ConversionRecord record;
    record.version = TARVIK_CONVERT_VERSION;
    record.from = conversion.from;
    record.to = conversion.to;
    record.condition = conversion.condition;
    record.first = layout.range.first;
    record.last = layout.range.last;
    // Without dropped fields the record keeps its default grid of "10".
    if (!layout.droppedFields.empty()) record.grid = FormatSample(layout.finerStep);
    // Equal codes copy every value's text as it stands.
    record.decimals = conversion.from == conversion.to ? "keep" : DecimalsWord(decimals);
    record.othersUnchanged = layout.Partial();
    record.colorimetry = colorimetry;
    return WriteRecordEntry(record);
}

std::optional<std::int32_t> RecordedStandard(std::string_view record) {
    const auto last = ParseRecord(record);
    return last ? std::optional(last->target) : std::nullopt;
}

std::int32_t SettledStandard(const std::optional<std::string_view> &record, const ErrorPlace &where,
                             const std::string &part) {
    // An absent record and one that does not parse end the same way here, as no standard.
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
    // A part that names no standard passes when the user gave `from`, but not when another part's
    // record settled it. With `from` 1 settled by table 1, a table without a record fails; with
    // --from 1 it passes.
    return standard ? *standard == conversion.from : !setting.fromRecord;
}

void CheckRecordedStandard(const Conversion &conversion, const FromSetting &setting,
                           const std::optional<std::string_view> &record, const ErrorPlace &where,
                           const std::string &part) {
    if (RecordAgrees(conversion, setting, record)) return;
    const auto last = record ? ParseRecord(*record) : std::nullopt;
    const std::string from = std::to_string(conversion.from);
    // Only a `from` settled by another part gets here without a record, since RecordAgrees lets
    // such a part through under --from. So settledBy is not empty and can be named.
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
    // What remains is --from against the record. A part recorded "from=1 to=2" and converted with
    // --from 1 is refused, because its curves are in 2 already.
    throw DataError(where, part + " was converted to standard " + recorded + " already (the last conversion its " +
                               kRecordKeyword + " record names is \"" + last->text +
                               "\"), but " + OptionWord(OptionId::kFrom) + " says " +
                               from + ": converting it from standard " + from +
                               " would convert its curves twice; leave " + OptionWord(OptionId::kFrom) +
                               " out to convert from standard " + recorded);
}

std::string PartialWarning(const BandLayout &layout) {
    std::vector<std::string> outside;
    // Needs at least one band in layout.all, with the lowest first and the highest last.
    const int first = layout.all.front().wavelength, last = layout.all.back().wavelength;
    if (first < layout.range.first) outside.push_back(RangeText(first, layout.range.first - 10));
    // The neighbouring band lies 10 nm past the range: bands to 780 with a range ending at 730
    // give 740 to 780. Bands below the range are handled the same way, and when both sides stick
    // out the two are joined by "and".
    if (last > layout.range.last) outside.push_back(RangeText(layout.range.last + 10, last));
    std::string text = "converted " + RangeText(layout.range.first, layout.range.last) + " only; ";
    for (std::size_t i = 0; i < outside.size(); ++i) text += (i ? " and " : "") + outside[i];
    return text + " carried through unchanged";
}

}  // namespace tarvik_convert
