/*
 * Writes conversion records and reads them back, strictly: a piece that departs from its grammar
 * gives nothing instead of a partial result. Reading goes through a Cursor that moves over one
 * text, entry by entry, after the record is split at the separator. ParseRecord tries the current
 * form on the whole record first and falls back to the prose form. ChainRecord and RecordInCell
 * accept the current form alone, so what they pass on can be parsed again by the same grammar.
 */
#include "conversion_record.h"


namespace tarvik_convert {
namespace {

constexpr std::string_view kTool = "tarvik-convert/";
// Splitting a record here relies on entries never containing it: neither ';' nor a space is a word
// character, and the fixed parts of an entry hold no ';'.
constexpr std::string_view kEntrySeparator = "; ";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsWordChar(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '/' ||
           c == '_' || c == '-';
}

// Reads a text from left to right; every step either matches and moves on
// or fails and leaves the text unread.
class Cursor {
public:
    explicit Cursor(std::string_view text) : text_(text) {}

    bool Literal(std::string_view word) {
        // substr cuts the length at the end of the text, so a rest shorter than `word` just fails
        // to match. at_ never passes the end, which keeps substr from throwing.
        if (text_.substr(at_, word.size()) != word) return false;
        at_ += word.size();
        return true;
    }
    // 1 to `most` digits, as a number.
    std::optional<std::int32_t> Number(std::size_t most) {
        // `most` must stay at 9 or below: 999999999 fits in 32 bits, while ten digits could
        // overflow `value`.
        std::size_t end = at_;
        std::int32_t value = 0;
        while (end < text_.size() && end - at_ < most && IsDigit(text_[end])) {
            value = value * 10 + (text_[end++] - '0');
        }
        // A digit left over means the number is too long, and it is refused, not cut: Number(3) on
        // "1234" gives nothing, not 123.
        if (end == at_ || (end < text_.size() && IsDigit(text_[end]))) return std::nullopt;
        at_ = end;
        return value;
    }
    // A word of IsWordChar, up to `stop` (not included) when given.
    std::optional<std::string_view> Word(char stop = 0) {
        std::size_t end = at_;
        while (end < text_.size() && text_[end] != stop && IsWordChar(text_[end])) ++end;
        if (end == at_) return std::nullopt;
        const std::string_view word = text_.substr(at_, end - at_);
        at_ = end;
        return word;
    }
    // Digits and dots: a version's part or a grid step.
    std::optional<std::string_view> Decimal() {
        std::size_t end = at_;
        while (end < text_.size() && (IsDigit(text_[end]) || text_[end] == '.')) ++end;
        // The first and last characters must be digits, so "2.5" and "10" pass while ".5" and "5."
        // do not.
        if (end == at_ || !IsDigit(text_[at_]) || !IsDigit(text_[end - 1])) return std::nullopt;
        const std::string_view word = text_.substr(at_, end - at_);
        at_ = end;
        return word;
    }
    bool AtEnd() const { return at_ == text_.size(); }
    std::string_view Rest() const { return text_.substr(at_); }
    std::size_t At() const { return at_; }

private:
    std::string_view text_;
    std::size_t at_ = 0;
};

// Rebuilds the version from its numbers, so leading zeros go: "1.02.0" becomes "1.2.0". Unlike a
// single Cursor step, a failure here may leave the cursor partway through, so callers must give up
// the whole text.
std::optional<std::string> Version(Cursor &in) {
    std::string version;
    for (int part = 0; part < 3; ++part) {
        if (part > 0 && !in.Literal(".")) return std::nullopt;
        const auto number = in.Number(9);
        if (!number) return std::nullopt;
        if (part > 0) version += '.';
        version += std::to_string(*number);
    }
    if (in.Literal("-")) {
        const auto tag = in.Word(' ');
        if (!tag) return std::nullopt;
        version += '-';
        version += *tag;
    }
    return version;
}

// 1.0.0's prose: "tarvik-convert 1.0.0: standard A to B, condition C,
// F-L nm" with the notes its writer added, in their order.
std::optional<LastConversion> ProseEntry(std::string_view text) {
    Cursor in(text);
    if (!in.Literal("tarvik-convert ") || !Version(in) || !in.Literal(": ")) return std::nullopt;
    // `start` and `end` frame the words kept for messages, such as "standard 1 to 2", without the
    // condition and range after them.
    const std::size_t start = in.At();
    if (!in.Literal("standard ")) return std::nullopt;
    const auto from = in.Number(3);
    if (!from || !in.Literal(" to ")) return std::nullopt;
    const auto to = in.Number(3);
    if (!to) return std::nullopt;
    const std::size_t end = in.At();
    // The condition and range must be present and well formed, but their values are not kept.
    if (!in.Literal(", condition ") || !in.Number(3) || !in.Literal(", ") || !in.Number(4) ||
        !in.Literal("-") || !in.Number(4) || !in.Literal(" nm")) {
        return std::nullopt;
    }
    // These two notes may be missing, so the results are ignored: a failed Literal leaves the text
    // where it was.
    in.Literal(" copied");
    in.Literal(", other bands unchanged");
    // Once its opening words match, this note must be complete, or the entry is refused.
    if (in.Literal(", the 10 nm bands of a ") && (!in.Decimal() || !in.Literal(" nm grid"))) {
        return std::nullopt;
    }
    if (in.Literal(", values ")) {
        if (in.Literal("to ")) {
            const auto places = in.Number(2);
            // The plural must fit the number: "1 decimals" matches " decimal" here, but the "s"
            // left over fails the AtEnd test below.
            if (!places || !(in.Literal(*places == 1 ? " decimal" : " decimals"))) return std::nullopt;
        } else if (!in.Literal("in each row's own decimals") && !in.Literal("in their own decimals")) {
            return std::nullopt;
        }
    }
    if (!in.AtEnd()) return std::nullopt;
    return LastConversion{*to, std::string(text.substr(start, end - start))};
}

// 1.0.0's record: conversions, each maybe followed by its colorimetry
// note, joined by "; ". A note names fields, which may hold anything but
// another conversion; every other piece must be one.
std::optional<LastConversion> ProseRecord(std::string_view record) {
    std::optional<LastConversion> last;
    bool inNote = false;
    for (std::size_t begin = 0;;) {
        const std::size_t end = record.find(kEntrySeparator, begin);
        const std::string_view piece = record.substr(begin, end == std::string_view::npos ? end : end - begin);
        if (auto entry = ProseEntry(piece)) {
            last = std::move(entry);
            inNote = false;
        } else if (last && (piece.starts_with("colorimetry recomputed for ") ||
                            piece.starts_with("colorimetry kept unchanged: "))) {
            // A field name may itself contain "; " and split the note into several pieces. While
            // inNote is set, pieces that are no conversion are skipped; the next conversion clears
            // it.
            inNote = true;
        } else if (!inNote) {
            return std::nullopt;
        }
        // `last` is set by now, since a first piece that is not a conversion has already returned
        // nothing.
        if (end == std::string_view::npos) return last;
        begin = end + kEntrySeparator.size();
    }
}

}  // namespace

std::string WriteRecordEntry(const ConversionRecord &record) {
    // ParseRecordEntry reads the fields in exactly this order, so a change to either needs the
    // same change in the other.
    std::string text = std::string(kTool) + record.version + " from=" + std::to_string(record.from) +
                       " to=" + std::to_string(record.to) + " condition=" + std::to_string(record.condition) +
                       " range=" + std::to_string(record.first) + "-" + std::to_string(record.last) +
                       " grid=" + record.grid + " decimals=" + record.decimals;
    if (record.othersUnchanged) text += " others=unchanged";
    if (!record.colorimetry.empty()) text += " colorimetry=" + record.colorimetry;
    return text;
}

std::optional<ConversionRecord> ParseRecordEntry(std::string_view text) {
    Cursor in(text);
    ConversionRecord record;
    if (!in.Literal(kTool)) return std::nullopt;
    auto version = Version(in);
    if (!version) return std::nullopt;
    record.version = std::move(*version);
    std::optional<std::int32_t> from, to, condition, first, last;
    // The chain stops at the first mismatch, so each number is read only after its own label has
    // matched.
    if (!in.Literal(" from=") || !(from = in.Number(3)) || !in.Literal(" to=") || !(to = in.Number(3)) ||
        !in.Literal(" condition=") || !(condition = in.Number(3)) || !in.Literal(" range=") ||
        !(first = in.Number(4)) || !in.Literal("-") || !(last = in.Number(4)) || !in.Literal(" grid=")) {
        return std::nullopt;
    }
    const auto grid = in.Decimal();
    if (!grid || !in.Literal(" decimals=")) return std::nullopt;
    if (in.Literal("own")) {
        record.decimals = "own";
    } else if (in.Literal("keep")) {
        record.decimals = "keep";
    } else if (in.Literal("shortest")) {
        record.decimals = "shortest";
    } else if (const auto places = in.Number(2)) {
        record.decimals = std::to_string(*places);
    } else {
        return std::nullopt;
    }
    // Absence is no error: the flag stays false and the cursor does not move.
    record.othersUnchanged = in.Literal(" others=unchanged");
    if (in.Literal(" colorimetry=")) {
        const auto colorimetry = in.Word();
        if (!colorimetry) return std::nullopt;
        record.colorimetry = std::string(*colorimetry);
    }
    // Refuses trailing text, including optional fields in the wrong order, such as "
    // others=unchanged" after the colorimetry.
    if (!in.AtEnd()) return std::nullopt;
    record.from = *from;
    record.to = *to;
    record.condition = *condition;
    record.first = *first;
    record.last = *last;
    record.grid = std::string(*grid);
    return record;
}

namespace {

// The last entry of a record all in this form; nothing when any piece is not one.
std::optional<ConversionRecord> LastEntry(std::string_view record) {
    // Entries hold no "; ", so every piece must be one.
    for (std::size_t begin = 0;;) {
        const std::size_t end = record.find(kEntrySeparator, begin);
        auto entry = ParseRecordEntry(record.substr(begin, end == std::string_view::npos ? end : end - begin));
        // One return serves both outcomes: a piece that failed gives the empty entry, and the
        // final piece gives the last conversion. Earlier entries are checked but not kept.
        if (!entry || end == std::string_view::npos) return entry;
        begin = end + kEntrySeparator.size();
    }
}

}  // namespace

std::optional<LastConversion> ParseRecord(std::string_view record) {
    if (const auto entry = LastEntry(record)) {
        // Only the codes go into the words, so a version or range never shows up in messages
        // quoting them.
        return LastConversion{entry->to, "from=" + std::to_string(entry->from) + " to=" + std::to_string(entry->to)};
    }
    return ProseRecord(record);
}

std::string ChainRecord(std::string_view earlier, std::string_view entry) {
    // 1.0.0's prose is not carried on: this form's record would no longer parse as one.
    if (!LastEntry(earlier)) return std::string(entry);
    return std::string(earlier) + std::string(kEntrySeparator) + std::string(entry);
}

std::string RecordCell(std::string_view record) {
    return std::string(kRecordKeyword) + " " + std::string(record);
}

// The keyword must be followed by a space and a full record, so the bare keyword gives nothing.
// The result is a copy that does not depend on `cell`.
std::optional<std::string> RecordInCell(std::string_view cell) {
    const std::string prefix = std::string(kRecordKeyword) + " ";
    if (!cell.starts_with(prefix)) return std::nullopt;
    const std::string_view record = cell.substr(prefix.size());
    // Only this form: 1.0.0 kept its record in a column of its own.
    if (!LastEntry(record)) return std::nullopt;
    return std::string(record);
}

}  // namespace tarvik_convert
