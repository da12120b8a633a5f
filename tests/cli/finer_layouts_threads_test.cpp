// A wavelength a row and a long table a wavelength at a time, whose patch
// records workers convert into the reader's own store, a long table a patch
// at a time, and --grid 10, whose dropped cells each worker cuts: on many
// threads and small chunks they must give exactly what one thread gives
// (the TSan and ASan builds run these).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "convert_stream.h"
#include "errors.h"

namespace tarvik_convert {
namespace {

std::string Value(int patch, int nm) {
    char text[32];
    std::snprintf(text, sizeof text, "%.5f", 0.05 + 0.9 * ((patch * 13 + nm * 7) % 101) / 101.0);
    return text;
}

// 380-730 nm every `step` nm, a column a patch.
std::string WavelengthRows(int patches, int step) {
    std::string text = "wavelength";
    for (int p = 1; p <= patches; ++p) text.append(",P").append(std::to_string(p));
    text += "\n";
    for (int nm = 380; nm <= 730; nm += step) {
        text += std::to_string(nm);
        for (int p = 1; p <= patches; ++p) text.append(",").append(Value(p, nm));
        text += "\n";
    }
    return text;
}

// A patch a row, 5 nm bands.
std::string FiveNmRows(int patches) {
    std::string text = "SAMPLE_ID";
    for (int nm = 380; nm <= 730; nm += 5) text.append(",").append(std::to_string(nm));
    text += "\n";
    for (int p = 1; p <= patches; ++p) {
        text.append("P").append(std::to_string(p));
        for (int nm = 380; nm <= 730; nm += 5) text.append(",").append(Value(p, nm));
        text += "\n";
    }
    return text;
}

// A row a patch and wavelength, a patch at a time or a wavelength at a time.
std::string LongTable(int patches, int step, bool byWavelength) {
    std::string text = "id,wavelength,value,note\n";
    const auto row = [&](int p, int nm) {
        text.append("P").append(std::to_string(p)).append(",").append(std::to_string(nm));
        text.append(",").append(Value(p, nm)).append(",x\n");
    };
    for (int outer = 0; outer < (byWavelength ? (730 - 380) / step + 1 : patches); ++outer) {
        for (int inner = 0; inner < (byWavelength ? patches : (730 - 380) / step + 1); ++inner) {
            byWavelength ? row(inner + 1, 380 + outer * step) : row(outer + 1, 380 + inner * step);
        }
    }
    return text;
}

std::string Converted(const std::string &input, int threads, int grid) {
    ConvertSettings settings;
    settings.conversion = {1, 2, 0};
    settings.threads = threads;
    settings.chunkBytes = 4096;
    settings.grid = grid;
    return ConvertBuffer(input, settings, "in.csv");
}

TEST(FinerLayoutsOnThreads, ConvertAsOneThreadDoes) {
    const struct {
        const char *name;
        std::string input;
        int grid;
    } cases[] = {
        {"a wavelength a row", WavelengthRows(3000, 10), 0},
        {"a wavelength a row, 5 nm, --grid 10", WavelengthRows(1500, 5), 10},
        {"a patch a row, 5 nm, --grid 10", FiveNmRows(1500), 10},
        {"a long table, a patch at a time", LongTable(1000, 10, false), 0},
        {"a long table, a wavelength at a time", LongTable(1000, 10, true), 0},
        {"a long table, a patch at a time, 5 nm, --grid 10", LongTable(500, 5, false), 10},
        {"a long table, a wavelength at a time, 5 nm, --grid 10", LongTable(500, 5, true), 10},
    };
    for (const auto &file : cases) {
        const std::string one = Converted(file.input, 1, file.grid);
        ASSERT_FALSE(one.empty()) << file.name;
        for (int threads : {2, 4, 8}) {
            EXPECT_TRUE(Converted(file.input, threads, file.grid) == one)
                << file.name << ", threads " << threads;
        }
    }
}

}  // namespace
}  // namespace tarvik_convert
