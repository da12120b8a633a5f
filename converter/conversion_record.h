// The record a converted file keeps of its conversion: once per file (CSV,
// TSV, wavelength rows) or once per table (CGATS, reference files). It has
// a grammar of its own, written and parsed only here, so the standard a
// file is read to be in comes from one field of one record, never from
// words found somewhere in a cell, a comment or a note:
//
//   record  = entry *( "; " entry )        earlier conversions first
//   entry   = "tarvik-convert/" version " from=" code " to=" code
//             " condition=" code " range=" nm "-" nm " grid=" step
//             " decimals=" ( "own" / "keep" / "shortest" / 1*2DIGIT )
//             [ " others=unchanged" ] [ " colorimetry=" ( "kept" / word ) ]
//   version = 1*DIGIT "." 1*DIGIT "." 1*DIGIT [ "-" word ]
//   code    = 1*3DIGIT;  nm = 1*4DIGIT;  step = DIGIT-word (nm, "2.5")
//   word    = 1*( ALPHA / DIGIT / "." / "/" / "_" / "-" )
//
// No date or host: a conversion stays reproducible byte for byte. A file
// written by 1.0.0 holds its prose form instead ("tarvik-convert 1.0.0:
// standard 1 to 2, condition 0, 380-730 nm"), read here by its own exact
// grammar.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvik_convert {

// The keyword (CGATS, reference files) or first cell of a row (wavelength
// rows) that holds a record, and the word a CSV header cell starts with.
inline constexpr const char *kRecordKeyword = "TARVIK_CONVERSION";

struct ConversionRecord {
    std::string version;  // the tool's
    std::int32_t from = 0, to = 0, condition = 0;
    int first = 0, last = 0;      // nm: the bands converted
    std::string grid = "10";      // nm: the file's grid (finer: its 10 nm bands were taken)
    std::string decimals = "own";  // how converted values were written
    bool othersUnchanged = false;  // bands outside the range carried through
    std::string colorimetry;       // "": none; "kept"; else recomputed for it ("D50/2")
};

// One entry, as the grammar lays it out.
std::string WriteRecordEntry(const ConversionRecord &record);

// The record a converted part holds: `entry` after `earlier` when the part
// held a record already (an earlier text that is none is not carried on).
std::string ChainRecord(std::string_view earlier, std::string_view entry);

// One entry read by the grammar; nothing when `text` is not exactly one.
std::optional<ConversionRecord> ParseRecordEntry(std::string_view text);

// What a record (this form, or 1.0.0's prose) says the curves were last
// converted to, with that conversion's words for messages.
struct LastConversion {
    std::int32_t target = 0;
    std::string text;  // "from=1 to=2", or 1.0.0's "standard 1 to 2"
};
std::optional<LastConversion> ParseRecord(std::string_view record);

// A CSV or TSV header's last cell, "TARVIK_CONVERSION <record>", with no
// cell below it: the record once for the file.
std::string RecordCell(std::string_view record);
// The record such a cell holds; nothing when the cell is not one (a field
// that only starts with the word, or holds no record by the grammar).
std::optional<std::string> RecordInCell(std::string_view cell);

}  // namespace tarvik_convert
