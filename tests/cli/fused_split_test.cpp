// The splitters read the spectral values as they pass their cells; that
// path must give the cells, the record lengths and the refusals of the plain
// split, and every value it reads must be what ParseSampleValue reads from
// the cell, bit for bit. A value it leaves is read from the cell after.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "byte_stream.h"
#include "decimal_text.h"
#include "errors.h"
#include "formats/cgats_format.h"
#include "formats/csv_format.h"
#include "sample_text.h"

namespace tarvik_convert {
namespace {

std::uint64_t Bits(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Texts a cell may hold: plain numbers, and every kind the reading must
// leave to the general path (blanks, signs, words, exponents cut short,
// underflow, overflow, long digit strings).
const char *const kCells[] = {
    "0.5", "-0.25", ".5", "5.", "-.5", "0", "-0", "1e3", "1E-3", "1e+5", "0.123456", "1e", "1e+",
    "1e-", "+0.5", "+-1", " 0.5", "0.5 ", "\t1", "abc", "0x1", "1e400", "1e-400", "0e-400",
    "0.0e-999", "5e-324", "nan", "-nan", "inf", "-inf", "infinity", "1.5.5", "1-2", "1+2", "1e5e5",
    "12345678901234567890123", "0.1234567890123456789012345", "", "-", ".", "1_0", "0.5\"",
    "\"0.5\"", "\"0,5\"", "\"\"", "'0.5'", "0.5#", "#0.5", "1\r"};

struct Split {
    std::size_t length = 0;
    int lines = 0;
    std::vector<CellView> cells;
    std::string error;
};

// The bands of a table whose first field names the patch and the rest are
// spectral, and where the splitter reads them.
struct Bands {
    explicit Bands(std::size_t width) : bandOfField(width), values(width), read(width), places(width) {
        for (std::size_t f = 0; f < width; ++f) bandOfField[f] = static_cast<int>(f) - 1;
    }
    ValueReading Reading() { return {bandOfField, values, read, places}; }
    std::vector<int> bandOfField;
    std::vector<double> values;
    std::vector<unsigned char> read;
    std::vector<signed char> places;
};

Split SplitWith(const RecordSyntax &syntax, std::string_view text, std::size_t width,
                const ValueReading *reading) {
    Split split;
    try {
        split.length = reading != nullptr
                           ? syntax.SplitReading(text, 7, width, split.cells, split.lines, *reading)
                           : syntax.Split(text, 7, width, split.cells, split.lines);
    } catch (const DataError &error) {
        split.error = error.what();
    }
    return split;
}

// Splits `text` both ways and checks they agree; returns how many values
// the reading path read.
int ExpectSameSplit(const RecordSyntax &syntax, std::string_view text, std::size_t width) {
    Bands bands(width);
    std::fill(bands.read.begin(), bands.read.end(), 7);  // each flag must be written
    std::fill(bands.places.begin(), bands.places.end(), 99);  // and each read band's decimals
    const ValueReading reading = bands.Reading();
    const Split plain = SplitWith(syntax, text, width, nullptr);
    const Split fused = SplitWith(syntax, text, width, &reading);
    const std::string where = "'" + std::string(text) + "'";
    // Without the decimals (the shortest text and N need none), the same reading.
    Bands without(width);
    std::fill(without.read.begin(), without.read.end(), 7);
    const ValueReading lean{without.bandOfField, without.values, without.read, {}};
    const Split leanSplit = SplitWith(syntax, text, width, &lean);
    EXPECT_EQ(leanSplit.error, fused.error) << where;
    EXPECT_EQ(leanSplit.length, fused.length) << where;
    EXPECT_EQ(leanSplit.cells.size(), fused.cells.size()) << where;
    EXPECT_EQ(without.read, bands.read) << where;
    for (std::size_t band = 0; band < width - 1; ++band) {
        if (bands.read[band] == 1) {
            EXPECT_EQ(Bits(without.values[band]), Bits(bands.values[band])) << where;
        }
    }
    EXPECT_EQ(fused.error, plain.error) << where;
    if (!plain.error.empty()) return 0;
    EXPECT_EQ(fused.length, plain.length) << where;
    EXPECT_EQ(fused.lines, plain.lines) << where;
    EXPECT_EQ(fused.cells.size(), plain.cells.size()) << where;
    if (fused.cells.size() != plain.cells.size()) return 0;
    int read = 0;
    for (std::size_t c = 0; c < plain.cells.size(); ++c) {
        const CellView &a = plain.cells[c], &b = fused.cells[c];
        EXPECT_EQ(b.offset, a.offset) << where << " cell " << c;
        EXPECT_EQ(b.length, a.length) << where << " cell " << c;
        EXPECT_EQ(b.text.data(), a.text.data()) << where << " cell " << c;
        EXPECT_EQ(b.text.size(), a.text.size()) << where << " cell " << c;
        EXPECT_EQ(b.quoted, a.quoted) << where << " cell " << c;
        EXPECT_EQ(b.escaped, a.escaped) << where << " cell " << c;
        if (c == 0 || c >= width) continue;
        const std::size_t band = c - 1;
        EXPECT_LE(bands.read[band], 1) << where << " cell " << c << ": its flag was not written";
        if (bands.read[band] != 1) continue;
        ++read;
        const auto value = ParseSampleValue(a.text);
        EXPECT_TRUE(value.has_value()) << where << " cell " << c;
        if (value) {
            EXPECT_EQ(Bits(bands.values[band]), Bits(*value)) << where << " cell " << c;
        }
        // --decimals keep and own take these decimals in place of the cell's layout.
        const DecimalLayout layout = LayoutOfCell(a.text);
        EXPECT_NE(bands.places[band], 99) << where << " cell " << c << ": its decimals were not written";
        if (bands.places[band] >= 0) {
            EXPECT_FALSE(layout.exponent) << where << " cell " << c;
            EXPECT_EQ(bands.places[band], layout.decimals) << where << " cell " << c;
        }
    }
    return read;
}

struct Reader {
    Reader(std::string text, bool cgats, char delimiter = 0)
        : bytes(std::move(text)), source(bytes), lines(source, "in"), out(sink) {
        format = cgats ? ReadCgats(lines, out) : ReadCsv(lines, out, delimiter);
        TableStart table;
        EXPECT_TRUE(format->NextTable(table, false));
        width = table.fields.size();
    }
    std::string bytes;  // the source's
    MemorySource source;
    LineReader lines;
    StringSink sink;
    OutputBuffer out;
    std::unique_ptr<FormatReader> format;
    std::size_t width = 0;
};

constexpr std::size_t kWidth = 4;  // a patch name and three bands

TEST(FusedSplit, CsvCellsValuesAndRefusalsAreThePlainSplits) {
    for (const char delimiter : {',', ';', '\t'}) {
        const std::string d(1, delimiter);
        Reader reader("id" + d + "380" + d + "390" + d + "400\n", false, delimiter);
        ASSERT_EQ(reader.width, kWidth);
        const RecordSyntax &syntax = reader.format->Records();
        int read = 0;
        // Each kind of cell in each place, before each line ending, with a
        // record after it that the split must not reach into.
        for (const char *cell : kCells) {
            for (std::size_t place = 1; place < kWidth; ++place) {
                for (const char *ending : {"\n", "\r\n", "", "\r", d.c_str()}) {
                    std::string row = "P1";
                    for (std::size_t f = 1; f < kWidth; ++f) {
                        row += d + (f == place ? cell : "0.25");
                    }
                    row += ending;
                    read += ExpectSameSplit(syntax, row, kWidth);
                    const std::string next = "P2" + d + "1" + d + "2" + d + "3\n";
                    read += ExpectSameSplit(syntax, row + next, kWidth);
                }
            }
        }
        // Quoted fields over lines, and a delimiter inside quotes.
        for (const char *row : {"P1,\"0.5\n\",0.25,0.5\nP2\n", "\"P,1\",0.5,\"1\"\"\",2\n",
                                "P1,0.5,\"0.25\nx\n\",0.5\n", "P1,\"0.5\" ,0.25,0.5\n",
                                "P1,0.5,0.25,0.5,\n", "P1,0.5\n", "  \n", "\n"}) {
            std::string text = row;
            if (delimiter != ',') std::replace(text.begin(), text.end(), ',', delimiter);
            read += ExpectSameSplit(syntax, text, kWidth);
        }
        EXPECT_GT(read, 100) << "the reading path read no values";
    }
}

TEST(FusedSplit, CgatsTokensValuesAndRefusalsAreThePlainSplits) {
    Reader reader("CGATS.17\nBEGIN_DATA_FORMAT\nSAMPLE_ID SPECTRAL_NM380 SPECTRAL_NM390 "
                  "SPECTRAL_NM400\nEND_DATA_FORMAT\nBEGIN_DATA\n",
                  true);
    ASSERT_EQ(reader.width, kWidth);
    const RecordSyntax &syntax = reader.format->Records();
    int read = 0;
    for (const char *cell : kCells) {
        for (std::size_t place = 1; place < kWidth; ++place) {
            for (const char *blank : {" ", "\t", "  \t"}) {
                for (const char *ending : {"\n", "\r\n", "", " # note\n", "\t\n"}) {
                    std::string row = "P1";
                    for (std::size_t f = 1; f < kWidth; ++f) {
                        row += blank + std::string(f == place ? cell : "0.25");
                    }
                    row += ending;
                    read += ExpectSameSplit(syntax, row, kWidth);
                    read += ExpectSameSplit(syntax, row + "P2 1 2 3\n", kWidth);
                }
            }
        }
    }
    for (const char *row : {"P1 .INCLUDE 0.5 0.25\n", "P1 0.5 $include 0.25\n", "P1 0.5 0.25\n",
                            "P1 0.5 0.25 0.5 0.75\n", "# note\n", "\n", "P1 \"0.5 0.25 0.5\n"}) {
        read += ExpectSameSplit(syntax, row, kWidth);
    }
    EXPECT_GT(read, 100) << "the reading path read no values";
    // Include directives are refused wherever they stand, in any case.
    for (const char *row : {"P1 .INCLUDE 0.5 0.25\n", "P1 0.5 $include 0.25\n", "$Include\n",
                            "P1 0.5 0.25 .include\n"}) {
        const Split split = SplitWith(syntax, row, kWidth, nullptr);
        EXPECT_NE(split.error.find("include directives are not supported"), std::string::npos)
            << row;
    }
    EXPECT_EQ(SplitWith(syntax, "P1 .5 $5 .INCLUDED\n", kWidth, nullptr).error, "");
}

// Random records over the characters numbers and records are made of:
// whatever the splits make of them, they make the same.
TEST(FusedSplit, RandomRecordsSplitAlike) {
    Reader csv("id,380,390,400\n", false, ',');
    Reader cgats("BEGIN_DATA_FORMAT\nSAMPLE_ID SPECTRAL_NM380 SPECTRAL_NM390 SPECTRAL_NM400\n"
                 "END_DATA_FORMAT\nBEGIN_DATA\n",
                 true);
    std::mt19937_64 random(5);
    const std::string alphabet = "0123456789012345678901234567890123456789.eE+-,, \t\r\n\"'#xin";
    int read = 0;
    for (int i = 0; i < 200000; ++i) {
        std::string text(random() % 40, ' ');
        for (char &c : text) c = alphabet[random() % alphabet.size()];
        read += ExpectSameSplit(csv.format->Records(), text, kWidth);
        read += ExpectSameSplit(cgats.format->Records(), text, kWidth);
        if (HasFailure()) return;
    }
    EXPECT_GT(read, 1000) << "the reading path read no values";
}

// What the splitters rely on: a number read where a cell starts and ending
// where the cell ends is ParseSampleValue's reading of the cell.
TEST(FusedSplit, ANumberReadInPlaceIsTheCellsValue) {
    std::mt19937_64 random(3);
    const std::string alphabet = "0123456789.eE+-";
    std::vector<std::string> texts(std::begin(kCells), std::end(kCells));
    for (int i = 0; i < 300000; ++i) {
        std::string text(1 + random() % 12, ' ');
        for (char &c : text) c = alphabet[random() % alphabet.size()];
        texts.push_back(text);
    }
    for (const std::string &text : texts) {
        for (const char *after : {"", ",", " ", "\n", "e5", "5", ".5", "x"}) {
            const std::string cell = text + after;
            double value = -1;
            int places = 99;
            const char *end = ReadSampleAt(cell.data(), cell.data() + cell.size(), value, places);
            if (end != cell.data() + text.size()) continue;
            const auto expected = ParseSampleValue(text);
            ASSERT_TRUE(expected.has_value()) << "'" << cell << "'";
            ASSERT_EQ(Bits(value), Bits(*expected)) << "'" << cell << "'";
            // Its decimals, where given, are the cell's layout (--decimals keep and own).
            ASSERT_NE(places, 99) << "'" << cell << "'";
            if (places >= 0) {
                const DecimalLayout layout = LayoutOfCell(text);
                ASSERT_FALSE(layout.exponent) << "'" << cell << "'";
                ASSERT_EQ(places, layout.decimals) << "'" << cell << "'";
            }
        }
    }
}

// Plain decimals, the splitters' common case, against the standard reader.
TEST(FusedSplit, PlainDecimalsReadInPlaceAsFromCharsReadsThem) {
    std::mt19937_64 random(9);
    for (int i = 0; i < 1000000; ++i) {
        std::string text = random() % 4 == 0 ? "-" : "";
        const int integer = static_cast<int>(random() % 8);
        const int decimals = static_cast<int>(random() % 18);
        for (int d = 0; d < integer; ++d) text += static_cast<char>('0' + random() % 10);
        if (decimals > 0 || random() % 2) text += '.';
        for (int d = 0; d < decimals; ++d) text += static_cast<char>('0' + random() % 10);
        const std::string cell = text + ",";
        double value = -1, expected = -1;
        const char *end = ReadSampleAt(cell.data(), cell.data() + cell.size(), value);
        const auto [standardEnd, error] =
            std::from_chars(text.data(), text.data() + text.size(), expected);
        if (error != std::errc() || standardEnd != text.data() + text.size()) {
            ASSERT_NE(end, cell.data() + text.size()) << "'" << text << "'";
            continue;
        }
        ASSERT_EQ(end, cell.data() + text.size()) << "'" << text << "'";
        ASSERT_EQ(Bits(value), Bits(expected)) << "'" << text << "'";
    }
}

}  // namespace
}  // namespace tarvik_convert
