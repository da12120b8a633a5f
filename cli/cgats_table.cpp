/*
 * Reads a CGATS file twice, once with its own token scan and once with LittleCMS, and accepts it
 * only when both readings agree. The scan cuts the bytes into tokens that keep their offsets, then
 * walks them as a small state machine that alternates between a format section and its data
 * section. Its result is what callers receive; the LittleCMS handle serves validation and is gone
 * when the call returns. The same scan and comparison run again on converted output, whose shape
 * must also match the table set it is compared with.
 */
#include "cgats_table.h"

#include <lcms2.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "errors.h"

namespace tarvik_convert {
namespace {

// One word or quoted value. `offset` and `length` span the raw bytes including the quotes, while
// `text` leaves them out, so "A1" in quotes has a text of 2 characters and a length of 4.
// `lineStart` is the offset of the first byte of the token's line.
struct Token {
    std::string text;  // without quotes
    bool quoted = false;
    std::size_t offset = 0;
    std::size_t length = 0;
    int line = 0;
    std::size_t lineStart = 0;
};

std::string Uppercase(std::string text) {
    for (char &c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// `keyword` must be in upper case, since only the token is folded. A quoted token never matches,
// so a patch named "END_DATA" in quotes does not close its section.
bool IsKeyword(const Token &token, const char *keyword) {
    return !token.quoted && Uppercase(token.text) == keyword;
}

std::string Where(const std::string &name, int line) { return name + ":" + std::to_string(line); }

// Offsets count from the start of `bytes`, not from `bodyStart`, so they can be used on the input
// directly. Line numbers start at 1 at `bodyStart`. Newlines yield no token; row boundaries
// survive only as each token's line number.
std::vector<Token> Tokenize(const InputText &input) {
    const std::string &bytes = input.bytes;
    std::vector<Token> tokens;
    int line = 1;
    std::size_t lineStart = input.bodyStart;
    std::size_t i = input.bodyStart;
    while (i < bytes.size()) {
        const char c = bytes[i];
        if (c == '\n') {
            ++line;
            lineStart = ++i;
        } else if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
        } else if (c == '#') {
            while (i < bytes.size() && bytes[i] != '\n') ++i;
        } else if (c == '"' || c == '\'') {
            // Searching for the quote or a newline, whichever comes first, keeps an unclosed quote
            // from swallowing the following lines. The other kind of quote may appear inside the
            // value.
            const std::size_t close = bytes.find_first_of(std::string(1, c) + "\n", i + 1);
            if (close == std::string::npos || bytes[close] != c) {
                throw DataError(Where(input.name, line),
                                "a quoted value is not closed on its line: the file is truncated "
                                "or a quote is missing");
            }
            tokens.push_back(
                {bytes.substr(i + 1, close - i - 1), true, i, close + 1 - i, line, lineStart});
            i = close + 1;
        } else {
            // Only blanks end an unquoted token, so a '#' or a quote in the middle of a word stays
            // part of it. npos is cut down to the size when the file ends without a newline.
            const std::size_t end = std::min(bytes.find_first_of(" \t\r\n", i), bytes.size());
            tokens.push_back({bytes.substr(i, end - i), false, i, end - i, line, lineStart});
            i = end;
        }
    }
    return tokens;
}

Cell CellOf(const Token &token) { return {token.text, token.offset, token.length}; }

// Splits the data section into rows, one a line, each as wide as the format.
void ReadRows(const std::vector<Token> &tokens, std::size_t begin, std::size_t end,
              TextTable &table, const std::string &name) {
    // The width is fixed by the format section, so `fieldNames` must be filled before this runs.
    const std::size_t width = table.fieldNames.size();
    for (std::size_t i = begin; i < end;) {
        // `lineEnd` stops at the first token on another line. Blank and comment lines left no
        // tokens, so they neither form empty rows nor disturb the row count.
        std::size_t lineEnd = i;
        while (lineEnd < end && tokens[lineEnd].line == tokens[i].line) ++lineEnd;
        Row row;
        row.line = tokens[i].line;
        for (std::size_t t = i; t < lineEnd; ++t) row.cells.push_back(CellOf(tokens[t]));
        // The end is just past the last value, its closing quote included, and so before any
        // trailing blanks or comment.
        row.endOffset = tokens[lineEnd - 1].offset + tokens[lineEnd - 1].length;
        if (row.cells.size() != width) {
            std::string what = "data row " + std::to_string(table.rows.size() + 1) + " has " +
                               std::to_string(row.cells.size()) + " values but the format has " +
                               std::to_string(width) + " fields";
            what += row.cells.size() < width ? ": a value is missing or the row is cut short"
                                             : ": a value too many, or two rows on one line";
            throw DataError(Where(name, row.line), what);
        }
        table.rows.push_back(std::move(row));
        i = lineEnd;
    }
}

// SAMPLE_ID wins over SAMPLE_NAME whatever the column order, because the outer loop runs over the
// names: with SAMPLE_NAME in column 0 and SAMPLE_ID in column 1 the result is 1. With neither
// present `patchIdField` keeps its initial value.
void FindPatchIdField(TextTable &table) {
    for (const char *idName : {"SAMPLE_ID", "SAMPLE_NAME"}) {
        for (std::size_t i = 0; i < table.fieldNames.size(); ++i) {
            if (Uppercase(table.fieldNames[i]) == idName) {
                table.patchIdField = static_cast<int>(i);
                return;
            }
        }
    }
}

// Makes one pass over the tokens, with `dataDone` telling which section may come next. Keywords it
// does not know are skipped here and left to LittleCMS to judge. Throws DataError when a section
// is cut short or has no partner.
CgatsFile ScanCgats(const InputText &input) {
    const std::vector<Token> tokens = Tokenize(input);
    CgatsFile file;
    // The first line break decides the line ending for the whole file; a file without one keeps
    // the default.
    const auto firstNewline = input.bytes.find('\n');
    if (firstNewline != std::string::npos && firstNewline > 0 &&
        input.bytes[firstNewline - 1] == '\r') {
        file.lineEnding = "\r\n";
    }
    // This runs over the whole file before any table is built, so an include is refused wherever
    // it stands, even among data values, unless it is quoted.
    for (const Token &token : tokens) {
        if (IsKeyword(token, ".INCLUDE") || IsKeyword(token, "$INCLUDE")) {
            throw DataError(Where(input.name, token.line),
                            "include directives are not supported: the file must hold all of "
                            "its own data");
        }
    }
    // A conversion record in the header comes before the table it belongs to exists, so it waits
    // here until the next BEGIN_DATA_FORMAT takes it.
    std::optional<Cell> pendingRecord;
    bool dataDone = true;  // the last table read its data; keywords belong to the next one
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const Token &token = tokens[i];
        // In a declaration the record keyword is the value of KEYWORD. Both tokens are consumed,
        // or an unquoted name would next be taken for the record itself, with the token after it
        // as its value.
        if (IsKeyword(token, "KEYWORD") && i + 1 < tokens.size() &&
            tokens[i + 1].text == kRecordKeyword) {
            file.recordKeywordDeclared = true;
            ++i;
        } else if (IsKeyword(token, kRecordKeyword) && i + 1 < tokens.size()) {
            // Between a format and its data the table is already in the list, so the record goes
            // straight to it. If the keyword is repeated, the later value replaces the earlier
            // one.
            if (dataDone) {
                pendingRecord = CellOf(tokens[i + 1]);
            } else {
                file.tables.back().recordedBefore = CellOf(tokens[i + 1]);
            }
            ++i;
        } else if (IsKeyword(token, "BEGIN_DATA_FORMAT")) {
            CgatsTable table;
            table.formatLineStart = token.lineStart;
            table.recordedBefore = pendingRecord;
            pendingRecord.reset();
            // The loop leaves `i` on END_DATA_FORMAT and the outer loop steps past it. Names are
            // taken as they are written, quoted or not, and may spread over several lines.
            for (++i; i < tokens.size() && !IsKeyword(tokens[i], "END_DATA_FORMAT"); ++i) {
                table.table.fieldNames.push_back(tokens[i].text);
            }
            if (i == tokens.size()) {
                throw DataError(Where(input.name, token.line),
                                "BEGIN_DATA_FORMAT has no END_DATA_FORMAT: the file is truncated");
            }
            FindPatchIdField(table.table);
            file.tables.push_back(std::move(table));
            dataDone = false;
        } else if (IsKeyword(token, "BEGIN_DATA")) {
            // `dataDone` also catches a second BEGIN_DATA for the same format, which would
            // otherwise append rows to a finished table.
            if (file.tables.empty() || dataDone) {
                throw DataError(Where(input.name, token.line),
                                "BEGIN_DATA without a BEGIN_DATA_FORMAT section before it");
            }
            const std::size_t begin = i + 1;
            std::size_t end = begin;
            while (end < tokens.size() && !IsKeyword(tokens[end], "END_DATA")) ++end;
            if (end == tokens.size()) {
                // The error points at the last token, where the file breaks off, rather than at
                // BEGIN_DATA.
                throw DataError(Where(input.name, tokens.back().line),
                                "the data section has no END_DATA: the file is truncated");
            }
            ReadRows(tokens, begin, end, file.tables.back().table, input.name);
            dataDone = true;
            i = end;
        }
    }
    if (file.tables.empty()) {
        throw DataError(input.name,
                        "there is no BEGIN_DATA_FORMAT section: the file is truncated or holds "
                        "no measurements");
    }
    if (!dataDone) {
        throw DataError(input.name,
                        "a data format has no BEGIN_DATA section after it: the file is truncated");
    }
    return file;
}

// LittleCMS reports errors through a per-context handler.
void CollectError(cmsContext context, cmsUInt32Number, const char *text) {
    // The user data is the `errors` string that the Lcms constructor gave to the context.
    auto *errors = static_cast<std::string *>(cmsGetContextUserData(context));
    // Only the first message is kept, as later ones tend to follow from it.
    if (errors->empty() && text != nullptr) *errors = text;
}

// Owns a LittleCMS context and the table set loaded in it. The context holds the address of
// `errors`, so an object must stay where it was built and cannot be copied. `it8` is null when
// loading failed; callers test it together with `errors`.
struct Lcms {
    std::string errors;
    cmsContext context = nullptr;
    cmsHANDLE it8 = nullptr;

    Lcms(const std::string &bytes, std::size_t start) {
        context = cmsCreateContext(nullptr, &errors);
        if (context == nullptr) throw std::bad_alloc();
        // The handler must be in place before the load, or its messages would not reach `errors`.
        cmsSetLogErrorHandlerTHR(context, CollectError);
        it8 = cmsIT8LoadFromMem(context, bytes.data() + start,
                                static_cast<cmsUInt32Number>(bytes.size() - start));
    }
    ~Lcms() {
        // The tables were allocated in the context, so they are freed before it.
        if (it8 != nullptr) cmsIT8Free(it8);
        cmsDeleteContext(context);
    }
    Lcms(const Lcms &) = delete;
    Lcms &operator=(const Lcms &) = delete;
};

// LittleCMS says "Line 12, Count mismatch. ..."; the file name goes first.
std::string LcmsMessage(const std::string &errors) {
    std::string text = errors;
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    if (text.empty()) text = "it is not a CGATS file";
    return "cannot be read as CGATS: " + text;
}

// Only the first character is examined: "1A" and "-3" count as numeric, "A1" does not. Counting
// too much as numeric merely skips a comparison.
bool LooksNumeric(const std::string &text) {
    return text.empty() || std::isdigit(static_cast<unsigned char>(text[0])) ||
           std::strchr("+-.", text[0]) != nullptr;
}

// What LittleCMS read must be what the scan found; the scan supplies the text.
void CheckAgreement(Lcms &lcms, const CgatsFile &file, const std::string &name) {
    // Throws on every call, so the code after a failed test can rely on the condition it tested,
    // such as equal field counts or a non-null name.
    const auto mismatch = [&](const std::string &what) {
        throw DataError(name, "LittleCMS and the converter read this file differently (" + what +
                                  "); it is not converted rather than risk changing it");
    };
    const cmsUInt32Number tableCount = cmsIT8TableCount(lcms.it8);
    if (tableCount != file.tables.size()) mismatch("number of tables");
    for (cmsUInt32Number t = 0; t < tableCount; ++t) {
        // The calls below act on the current table of the handle, so it must be selected first.
        if (cmsIT8SetTable(lcms.it8, t) < 0) mismatch("table " + std::to_string(t + 1));
        const TextTable &table = file.tables[t].table;
        char **names = nullptr;
        const int fieldCount = cmsIT8EnumDataFormat(lcms.it8, &names);
        if (fieldCount < 0 || static_cast<std::size_t>(fieldCount) != table.fieldNames.size()) {
            mismatch("number of fields");
        }
        for (int f = 0; f < fieldCount; ++f) {
            if (names[f] == nullptr || table.fieldNames[static_cast<std::size_t>(f)] != names[f]) {
                mismatch("field " + std::to_string(f + 1));
            }
        }
        // The count is compared as text, the form in which LittleCMS returns properties.
        const char *sets = cmsIT8GetProperty(lcms.it8, "NUMBER_OF_SETS");
        if (sets == nullptr || std::to_string(table.rows.size()) != sets) {
            mismatch("number of sets");
        }
        if (table.patchIdField >= 0) {
            for (std::size_t r = 0; r < table.rows.size(); ++r) {
                const std::string &ours =
                    table.rows[r].cells[static_cast<std::size_t>(table.patchIdField)].text;
                if (LooksNumeric(ours)) continue;  // LittleCMS rewrites those
                const char *id =
                    cmsIT8GetDataRowCol(lcms.it8, static_cast<int>(r), table.patchIdField);
                if (id == nullptr || ours != id) {
                    mismatch("patch name in data row " + std::to_string(r + 1));
                }
            }
        }
    }
}

}  // namespace

// Each unusable character becomes one apostrophe, so the result is two characters longer than
// `text`: 5" tile becomes "5' tile".
std::string CgatsString(const std::string &text) {
    // CGATS strings cannot hold their own quote or a line break.
    std::string clean;
    for (char c : text) clean += (c == '"' || c == '\n' || c == '\r') ? '\'' : c;
    return "\"" + clean + "\"";
}

CgatsFile ReadCgats(const InputText &input) {
    // The scan first: it refuses what LittleCMS would act on unasked (include
    // directives) or accept silently (rows missing a value, cut-off quotes).
    CgatsFile file = ScanCgats(input);
    Lcms lcms(input.bytes, input.bodyStart);
    // A message alone is enough to refuse the file, even when a handle came back.
    if (lcms.it8 == nullptr || !lcms.errors.empty()) {
        throw DataError(input.name, LcmsMessage(lcms.errors));
    }
    CheckAgreement(lcms, file, input.name);
    return file;
}

void CheckCgatsReadsBack(const std::string &bytes, const CgatsFile &expected,
                         const std::string &name) {
    InputText output{bytes, 0, name};
    // The output is scanned like an input file, so a UTF-8 byte order mark has to be skipped or it
    // would join the first token.
    if (output.bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) output.bodyStart = 3;
    const CgatsFile reread = ScanCgats(output);
    Lcms lcms(output.bytes, output.bodyStart);
    if (lcms.it8 == nullptr || !lcms.errors.empty()) {
        // From here on a failure means the conversion itself went wrong, not the user's file,
        // hence logic_error instead of DataError.
        throw std::logic_error("the converted CGATS does not read back: " + lcms.errors);
    }
    CheckAgreement(lcms, reread, name);
    if (reread.tables.size() != expected.tables.size()) {
        throw std::logic_error("the converted CGATS lost a table");
    }
    for (std::size_t t = 0; t < reread.tables.size(); ++t) {
        // Field names must match in order and spelling; of the rows only the number is compared.
        if (reread.tables[t].table.fieldNames != expected.tables[t].table.fieldNames ||
            reread.tables[t].table.rows.size() != expected.tables[t].table.rows.size()) {
            throw std::logic_error("the converted CGATS changed a table's shape");
        }
    }
}

}  // namespace tarvik_convert
