// Input built to hurt the converter: lines without end, values at the top of
// binary64, patch plots of degenerate curves. Each must be refused (or drawn)
// in bounded memory and time, never written as text that cannot be read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "byte_stream.h"
#include "convert_stream.h"
#include "errors.h"
#include "file_colorimetry.h"
#include "number_text.h"
#include "patch_views.h"
#include "row_converter.h"
#include "wavelength_bands.h"

namespace tarvik_convert {
namespace {

constexpr double kLargest = std::numeric_limits<double>::max();

// `prefix`, then `fill` bytes without end (up to `cap`, so that a reader
// that never gives up fails the test rather than the machine).
class EndlessLine final : public ByteSource {
public:
    EndlessLine(std::string prefix, char fill, std::size_t cap)
        : prefix_(std::move(prefix)), fill_(fill), cap_(cap) {}
    std::size_t Read(char *into, std::size_t capacity) override {
        std::size_t count = 0;
        while (count < capacity && given_ < prefix_.size()) into[count++] = prefix_[given_++];
        const std::size_t more = std::min(capacity - count, cap_ - std::min(cap_, given_));
        std::memset(into + count, fill_, more);
        given_ += more;
        return count + more;
    }
    std::size_t Given() const { return given_; }

private:
    std::string prefix_;
    char fill_;
    std::size_t cap_, given_ = 0;
};

std::string ErrorOf(const std::function<void()> &work) {
    try {
        work();
    } catch (const DataError &error) {
        return error.what();
    }
    return "(no error)";
}

TEST(LineLimit, RefusesALongLineBeforeReadingAllOfIt) {
    constexpr std::size_t kLimit = 4096;
    EndlessLine source("first\nsecond\n", 'a', std::size_t{256} << 20);
    LineReader reader(source, "in.csv", kLimit);
    EXPECT_EQ(reader.NextLine(), "first\n");
    EXPECT_EQ(reader.NextLine(), "second\n");
    const std::string error = ErrorOf([&] { reader.NextLine(); });
    EXPECT_NE(error.find("in.csv:3:"), std::string::npos) << error;
    EXPECT_NE(error.find("limit of 4096 bytes"), std::string::npos) << error;
    // Refused within a block or two of reading, not at the end of the line.
    EXPECT_LT(source.Given(), std::size_t{4} << 20);
}

TEST(LineLimit, TakesALineOfExactlyTheLimit) {
    const std::string line = std::string(99, 'x') + '\n';
    const std::vector<std::string> texts = {line + line, line + std::string(100, 'y')};
    for (const std::string &text : texts) {
        MemorySource source(text);
        LineReader reader(source, "in.csv", 100);
        EXPECT_EQ(reader.NextLine(), line);
        EXPECT_EQ(reader.NextLine().size(), 100u);
    }
    const std::string tooLong = line + std::string(101, 'y');
    MemorySource source(tooLong);
    LineReader reader(source, "in.csv", 100);
    reader.NextLine();
    EXPECT_NE(ErrorOf([&] { reader.NextLine(); }).find("in.csv:2:"), std::string::npos);
}

std::string Many(const std::string &piece, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += piece;
    return text;
}

std::string CsvHeader() {
    std::string header = "id";
    for (int nm = 400; nm <= 700; nm += 10) {
        header += ',';
        header += std::to_string(nm);
    }
    return header + '\n';
}

std::string Cgats(const std::string &dataLine) {
    std::string text = "CGATS.17\nBEGIN_DATA_FORMAT\nSAMPLE_ID";
    for (int nm = 400; nm <= 700; nm += 10) text += " SPECTRAL_NM" + std::to_string(nm);
    return text + "\nEND_DATA_FORMAT\nBEGIN_DATA\n" + dataLine + "END_DATA\n";
}

// The limit holds for a line of either format and for a CSV record whose
// quoted field spans many short lines; the same files pass under a larger one.
TEST(LineLimit, HoldsForEveryFormatAndForRecordsOfManyLines) {
    const std::string quotedNote = "\"" + std::string(50, 'n') + [] {
        std::string lines;
        for (int i = 0; i < 200; ++i) lines += "\nnote line";
        return lines;
    }() + "\"";
    const struct {
        const char *name;
        std::string text;
        int line;
    } cases[] = {
        {"CSV row", CsvHeader() + "p1" + Many(",0.5", 31) + Many(",0", 600) + "\n", 2},
        {"CSV quoted record", "note," + CsvHeader().substr(3) + quotedNote + Many(",0.5", 31) + "\n", 2},
        {"CSV header", CsvHeader().substr(0, CsvHeader().size() - 1) + Many(",note", 250) + "\n", 1},
        {"CGATS data line", Cgats("p1" + Many(" 0.5", 31) + Many(" 0", 600) + "\n"), 6},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ConvertSettings settings;
        settings.conversion = {0, 1, 0};
        settings.maxLineBytes = 1000;
        const std::string error = ErrorOf([&] { ConvertBuffer(c.text, settings, "in"); });
        EXPECT_NE(error.find("in:" + std::to_string(c.line) + ": a line (or a quoted CSV record) longer than "
                             "the limit of 1000 bytes"),
                  std::string::npos)
            << error;
        settings.maxLineBytes = 1 << 20;
        const std::string wider = ErrorOf([&] { ConvertBuffer(c.text, settings, "in"); });
        EXPECT_EQ(wider.find("longer than the limit"), std::string::npos) << wider;
    }
}

// What is held before the data starts is bounded too: a CGATS header of many
// short lines by the line limit, and a header or data format by its field count.
TEST(HeaderLimit, RefusesHeadersThatWouldHoldMemoryWithoutBound) {
    const auto comments = [](int count) {
        std::string lines;
        for (int i = 0; i < count; ++i) lines += "# a comment line of the header\n";
        return lines;
    };
    const std::string manyFields = Many(" SPECTRAL_NM400", static_cast<int>(kMaxFields) + 1);
    const struct {
        const char *name;
        std::string text;
        std::size_t maxLineBytes;
        const char *message;
    } cases[] = {
        {"CGATS header of many lines", "CGATS.17\n" + comments(100) + Cgats("p1" + Many(" 0.5", 31) + "\n").substr(9),
         1000, "in:33: cannot be read as CGATS: the header before BEGIN_DATA is longer than the limit of 1000 bytes"},
        {"CGATS data format", "CGATS.17\nBEGIN_DATA_FORMAT\n" + manyFields + "\nEND_DATA_FORMAT\n", kMaxLineBytes,
         "in:3: cannot be read as CGATS: a header line holds more than 65536 values"},
        {"CGATS data format over lines", "CGATS.17\nBEGIN_DATA_FORMAT\n" + manyFields.substr(0, manyFields.size() / 2) +
                                             "\n" + manyFields.substr(manyFields.size() / 2) + "\nEND_DATA_FORMAT\n",
         kMaxLineBytes, "cannot be read as CGATS: the data format names more than 65536 fields"},
        {"CSV header", "id" + Many(",400", static_cast<int>(kMaxFields)) + "\n", kMaxLineBytes,
         "in:1: the header has more than 65536 fields"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ConvertSettings settings;
        settings.conversion = {0, 1, 0};
        settings.maxLineBytes = c.maxLineBytes;
        const std::string error = ErrorOf([&] { ConvertBuffer(c.text, settings, "in"); });
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
    // The same header of many lines converts under a larger limit.
    ConvertSettings settings;
    settings.conversion = {0, 1, 0};
    const std::string fine = "CGATS.17\n" + comments(100) + Cgats("p1" + Many(" 0.5", 31) + "\n").substr(9);
    EXPECT_EQ(ErrorOf([&] { ConvertBuffer(fine, settings, "in"); }), "(no error)");
}

// A fixed form of a huge value is written whole, in every form a cell may
// have, and reads back as the value.
TEST(NumberText, FormatsAnyFiniteValueWhole) {
    for (double value : {1.7e308, -1.7e308, 1e300, 7.9e38, 123.456, 5e-324}) {
        for (NumberForm form : {NumberForm{2}, NumberForm{4}, NumberForm{0}, NumberForm{3, true, 'E'},
                                NumberForm{2, false, 'e', ','}}) {
            const std::string text = Format(value, form);
            const auto back = ValueOf(text);
            ASSERT_TRUE(back.has_value()) << text;
            const double rounding = form.exponent ? std::fabs(value) * 1e-3 : 0.5 * std::pow(10.0, -form.decimals);
            EXPECT_NEAR(*back, value, rounding) << text;
        }
    }
}

struct Colorimetry {
    std::vector<std::string> fields;
    BandLayout layout;
    std::optional<FileColorimetry> engine;

    explicit Colorimetry(std::vector<std::string> colourFields) {
        for (int nm = 400; nm <= 700; nm += 10) fields.push_back(std::to_string(nm));
        fields.insert(fields.end(), colourFields.begin(), colourFields.end());
        layout = *FindBands(fields, RangeRequest{}, kGridNone, "in.csv");
        engine = FileColorimetry::Prepare(fields, layout, StatedConditions{}, ColorimetryOptions{}, "in.csv");
        engine->Finish();  // nothing to check: no rows in the first pass
    }

    std::vector<std::pair<int, std::string>> Row(double spectrum) {
        std::vector<std::string_view> cells(fields.size(), "1.0000");
        std::vector<double> after(layout.all.size(), spectrum);
        std::vector<std::pair<int, std::string>> edits;
        engine->Row(cells, after, "in.csv:2", "data row 1 (patch p1)", edits);
        return edits;
    }
};

TEST(RecomputedColorimetry, RefusesTristimulusValuesBeyondBinary64) {
    Colorimetry colour({"X", "Y", "Z"});
    EXPECT_EQ(colour.Row(1e300).size(), 3u);  // about 1e302: still finite
    const std::string error = ErrorOf([&] { colour.Row(1e307); });
    EXPECT_NE(error.find("in.csv:2: data row 1 (patch p1), field 'X': the recomputed value is not a finite number"),
              std::string::npos)
        << error;
}

TEST(RecomputedColorimetry, KeepsTheChromaticityOfHugeTristimulusValues) {
    Colorimetry colour({"x", "y", "Y"});
    const auto plain = colour.Row(0.5), huge = colour.Row(1e306);  // X + Y + Z overflows
    for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(plain[i].second, huge[i].second) << colour.fields[plain[i].first];
}

PatchCurves Curves(std::vector<double> before, std::vector<double> after) {
    PatchCurves patch;
    patch.id = "p1";
    patch.row = 1;
    for (std::size_t i = 0; i < before.size(); ++i) patch.wavelengths.push_back(400 + 10 * static_cast<int>(i));
    patch.before = std::move(before);
    patch.after = std::move(after);
    return patch;
}

// Every finite patch gives a plot of finite coordinates, in bounded time
// and size, whatever its range.
TEST(PatchPlot, DrawsDegenerateAndExtremeCurvesWithFiniteCoordinates) {
    const double ulpApart = std::nextafter(0.5, 1.0);
    const struct {
        const char *name;
        std::vector<double> before, after;
    } cases[] = {
        {"flat", std::vector<double>(31, 0.5), std::vector<double>(31, 0.5)},
        {"a step below the values' precision", {0.5, ulpApart, 0.5}, {0.5, ulpApart, 0.5}},
        {"the largest values", std::vector<double>(31, kLargest), std::vector<double>(31, kLargest)},
        {"both ends of binary64", {-kLargest, kLargest, 0}, {kLargest, -kLargest, 0}},
        {"huge", std::vector<double>(31, 1e300), std::vector<double>(31, 1.007e300)},
        {"subnormal", {0, 5e-324, 1e-320}, {5e-324, 0, 1e-320}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const PatchCurves patch = Curves(c.before, c.after);
        const std::string svg = PlotPatchSvg(patch, PatchTitle(patch, {1, 2, 0}));
        EXPECT_LT(svg.size(), 100000u);
        EXPECT_EQ(svg.find("nan"), std::string::npos);
        EXPECT_EQ(svg.find("inf"), std::string::npos);
        // Coordinates stay near the drawing, 900 by 580.
        for (const char *attribute : {" y1=\"", " y=\"", "points=\""}) {
            for (std::size_t at = svg.find(attribute); at != std::string::npos; at = svg.find(attribute, at + 1)) {
                const double value = std::strtod(svg.c_str() + at + std::strlen(attribute), nullptr);
                EXPECT_TRUE(value > -1000 && value < 1000) << svg.substr(at, 40);
            }
        }
    }
}

}  // namespace
}  // namespace tarvik_convert
