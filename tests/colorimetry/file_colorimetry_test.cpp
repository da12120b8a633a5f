// The per-file engine against the reference's files: recomputed values, the
// agreement check and its refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "colour_values.h"
#include "errors.h"
#include "file_colorimetry.h"
#include "fixture_files.h"
#include "number_text.h"

namespace tarvik_convert {
namespace {

using testing::FixtureFile;
using testing::ReadFixture;

std::optional<FileColorimetry> Checked(const FixtureFile &file, const ColorimetryOptions &options = {}) {
    auto engine = FileColorimetry::Prepare(file.fields, file.layout, ConditionsFromKeywords(file.keywords),
                                           options, "in.txt");
    if (!engine) return engine;
    for (std::size_t r = 0; r < file.rows.size(); ++r) {
        engine->Check(file.Cells(r), file.Bands(r), "in.txt:" + std::to_string(r + 9),
                      "data row " + std::to_string(r + 1) + " (patch " + file.rows[r][1] + ")");
    }
    engine->Finish();
    return engine;
}

// The CIELAB colour a row's fields give, from Lab fields or from an edit list.
cmsCIELab LabOf(const FixtureFile &file, std::size_t row, const std::vector<std::pair<int, std::string>> *edits) {
    const bool csv = file.fields[0] == "patch";
    auto value = [&](const char *cgats, const char *csvName) {
        const int field = file.Field(csv ? csvName : cgats);
        if (edits) {
            for (const auto &[f, text] : *edits) {
                if (f == field) return *ValueOf(text);
            }
            ADD_FAILURE() << "no edit of " << cgats;
        }
        return *ValueOf(file.rows[row][field]);
    };
    return {value("LAB_L", "L*"), value("LAB_A", "a*"), value("LAB_B", "b*")};
}

struct Spread {
    double mean = 0, max = 0;
};

// Recomputes `input` from the spectra of `target` and compares with target's
// own values: CIELAB in Delta E 2000, every field to `fieldTolerance` (relative
// above 1) when given. CSV states no conditions, so they come as options.
Spread Recomputed(const std::string &input, const std::string &target, const char *ill, const char *obs,
                  double fieldTolerance) {
    const FixtureFile in = ReadFixture(input), out = ReadFixture(target);
    auto engine = Checked(in, {ParseIlluminant(ill), ParseObserver(obs), {}, false});
    EXPECT_TRUE(engine.has_value());
    Spread spread;
    for (std::size_t r = 0; r < in.rows.size(); ++r) {
        std::vector<std::pair<int, std::string>> edits;
        engine->Row(in.Cells(r), out.Bands(r), "in.txt", "row", edits);
        const double de = DeltaE2000(LabOf(out, r, nullptr), LabOf(in, r, &edits));
        spread.mean += de / in.rows.size();
        spread.max = std::max(spread.max, de);
        // Every recomputed field, hue aside (it turns fast near neutrals).
        for (const auto &[field, text] : edits) {
            const double want = *ValueOf(out.rows[r][field]);
            const bool hue = in.fields[field] == "LAB_H" || in.fields[field] == "h";
            if (!hue && fieldTolerance > 0) {
                // LittleCMS hands CGATS cells over without their trailing zeros.
                const double rounding = 0.5 * std::pow(10.0, -FormOf(text)->decimals);
                EXPECT_NEAR(*ValueOf(text), want, rounding + fieldTolerance * std::max(1.0, std::fabs(want)))
                    << in.fields[field];
            }
        }
    }
    return spread;
}

std::string Name(const char *kind, const char *ill, const char *obs, int bands, const char *what) {
    return std::string(kind) + "_" + ill + "_" + obs + "_" + std::to_string(bands) + "_" + what +
           (std::string(kind) == "csv" ? ".csv" : ".txt");
}

constexpr const char *kKinds[] = {"cgats17", "cti3", "csv"};
constexpr std::pair<const char *, const char *> kConditions[] = {{"D50", "2"}, {"D65", "10"}, {"A", "2"}};
constexpr int kBands[] = {31, 36, 40};

TEST(FileColorimetry, RecomputesAsTheReferenceDoesForEveryConditionRangeAndFormat) {
    for (const char *kind : kKinds) {
        for (const auto &[ill, obs] : kConditions) {
            for (int bands : kBands) {
                SCOPED_TRACE(Name(kind, ill, obs, bands, "v0"));
                // Unconverted spectra give the file's own values; converted ones the reference's values for them.
                const std::string file = Name(kind, ill, obs, bands, "v0");
                EXPECT_LE(Recomputed(file, file, ill, obs, 2e-6).max, 0.01);
                EXPECT_LE(Recomputed(file, Name(kind, ill, obs, bands, "v1"), ill, obs, 2e-6).max, 0.01);
            }
        }
    }
}

TEST(FileColorimetry, EitherSpectralFieldStyleInEitherSheetType) {
    for (const char *name : {"cgats17_SPEC__D65_10_36.txt", "cti3_SPECTRAL_NM_D65_10_36.txt"}) {
        SCOPED_TRACE(name);
        EXPECT_LE(Recomputed(name, name, "D65", "10", 2e-6).max, 0.01);
    }
}

// The reference's second method, Sprague interpolation to 5 nm and 5 nm
// sums, measured at mean 0.003 and max 0.021 Delta E 2000 (violet band).
TEST(FileColorimetry, AgreesWithAFiveNanometreIntegrationWithinTheMeasuredSpread) {
    for (const auto &[ill, obs] : kConditions) {
        for (int bands : kBands) {
            const std::string name = Name("cgats17", ill, obs, bands, "integration");
            SCOPED_TRACE(name);
            const Spread spread = Recomputed(name, name, ill, obs, 0);
            EXPECT_LE(spread.mean, 0.005);
            EXPECT_LE(spread.max, 0.03);
            // Well inside the agreement check.
            EXPECT_LE(Checked(ReadFixture(name))->Measured().max, 0.03);
        }
    }
}

// Other sound methods differ more and must still be accepted: straight-line
// interpolation to 5 nm (0.08 Delta E 2000 on average, 0.22 at most) and a
// bandpass-corrected spectrum, as E308 Table 6 weights give (0.11, 0.30).
TEST(FileColorimetry, AcceptsValuesFromOtherSoundMethods) {
    for (const char *method : {"linear", "bandpass"}) {
        for (const auto &[ill, obs] : kConditions) {
            for (int bands : kBands) {
                const std::string name = Name("cgats17", ill, obs, bands, method);
                SCOPED_TRACE(name);
                const auto agreement = Checked(ReadFixture(name))->Measured();
                EXPECT_GT(agreement.max, 0.15);
                EXPECT_LT(agreement.max, 0.35);
                EXPECT_LT(agreement.mean, 0.12);
            }
        }
    }
}

std::string Refusal(const FixtureFile &file, const ColorimetryOptions &options = {}) {
    try {
        Checked(file, options);
    } catch (const DataError &e) {
        return e.what();
    }
    return "";
}

TEST(FileColorimetry, RefusesWrongConditionsAndNamesWhatWouldResolveIt) {
    const FixtureFile file = ReadFixture("unstated_D65_10.txt");
    const std::string message = Refusal(file);
    EXPECT_NE(message.find("in.txt:"), std::string::npos) << message;
    EXPECT_NE(message.find("under D50/2 (assumed: the file states none)"), std::string::npos) << message;
    EXPECT_NE(message.find("data row"), std::string::npos) << message;
    EXPECT_NE(message.find("they agree with --illuminant D65 --observer 10"), std::string::npos) << message;
    EXPECT_NE(message.find("--keep-colorimetry"), std::string::npos) << message;
    EXPECT_EQ(Refusal(file, {Illuminant::kD65, Observer::k10, {}, false}), "");
    EXPECT_NE(Refusal(file, {Illuminant::kD65, Observer::k2, {}, false}), "");
    EXPECT_NE(Refusal(file, {Illuminant::kD50, Observer::k10, {}, false}), "");
    EXPECT_EQ(Refusal(file, {{}, {}, {}, true}), "");
}

TEST(FileColorimetry, GuessesPercentSpectraAndRefusesAWrongScale) {
    const FixtureFile file = ReadFixture("unstated_D50_2_percent.txt");
    auto engine = Checked(file);
    EXPECT_EQ(engine->SpectralScale(), 100);
    const std::string message = Refusal(file, {{}, {}, 1.0, false});
    EXPECT_NE(message.find("spectra as fractions"), std::string::npos) << message;
    EXPECT_NE(message.find("worst data row"), std::string::npos) << message;
}

TEST(FileColorimetry, TakesTheSpectralScaleTheFileStates) {
    const FixtureFile file = ReadFixture("cti3_percent_norm.txt");
    auto engine = Checked(file, {Illuminant::kD50, Observer::k2, {}, false});
    EXPECT_EQ(engine->SpectralScale(), 100);
    EXPECT_TRUE(engine->Warnings().empty());
    EXPECT_LE(engine->Measured().max, 1e-3);
}

TEST(FileColorimetry, AllowsForTheFilesOwnRounding) {
    // Integer CIELAB or XYZ: up to half a unit per value, which for dark XYZ is
    // several Delta E; wrong conditions still show through two decimals of XYZ.
    EXPECT_EQ(Refusal(ReadFixture("integer_lab.txt")), "");
    EXPECT_EQ(Refusal(ReadFixture("integer_xyz.txt")), "");
    EXPECT_NE(Refusal(ReadFixture("unstated_D65_10_xyz.txt")), "");
    // XYZ on the 0-1 scale is told from its values and written back on it.
    const FixtureFile file = ReadFixture("xyz_fraction_scale.csv");
    auto engine = Checked(file);
    std::vector<std::pair<int, std::string>> edits;
    engine->Row(file.Cells(0), file.Bands(0), "in.csv", "row", edits);
    ASSERT_EQ(edits.size(), 3u);
    EXPECT_EQ(edits[1].second, file.rows[0][file.Field("Y")]);
}

// XYZ, CIELAB and LCh written to two decimals or to integers by every sound
// method: the rounding is allowed for at each colour, and the excess left is
// no more than the method's own difference (mean 0.11, max 0.30 at most).
TEST(FileColorimetry, AcceptsRoundedValuesOfEverySoundMethod) {
    for (const char *method : {"weights", "integration", "linear", "bandpass"}) {
        for (const auto &[ill, obs] : kConditions) {
            for (int bands : kBands) {
                for (const char *decimals : {"rounded0", "rounded2"}) {
                    const std::string name = std::string(decimals) + "_" + ill + "_" + obs + "_" +
                                             std::to_string(bands) + "_" + method + ".txt";
                    SCOPED_TRACE(name);
                    const FixtureFile file = ReadFixture(name);
                    EXPECT_EQ(Refusal(file), "");
                    const auto agreement = Checked(file)->Measured();
                    EXPECT_LT(agreement.mean, 0.12);
                    EXPECT_LT(agreement.max, 0.35);
                }
            }
        }
    }
}

// Whole-number CIELAB allows about half a unit of Delta E 2000 at a colour,
// not the 3 a fixed multiple of Delta E 76 gave: wrong conditions still show.
TEST(FileColorimetry, RoundingDoesNotHideWrongConditions) {
    const FixtureFile file = ReadFixture("unstated_D65_10_integer_lab.txt");
    EXPECT_NE(Refusal(file).find("they agree with --illuminant D65 --observer 10"), std::string::npos)
        << Refusal(file);
    EXPECT_EQ(Refusal(file, {Illuminant::kD65, Observer::k10, {}, false}), "");
}

TEST(FileColorimetry, RefusesFieldsItCannotRecomputeUnlessKept) {
    FixtureFile file = ReadFixture("integer_lab.txt");
    file.fields.push_back("D_VIS");
    for (auto &row : file.rows) row.push_back("1.23");
    try {
        Checked(file);
        ADD_FAILURE();
    } catch (const DataError &e) {
        EXPECT_NE(std::string(e.what()).find("in.txt: cannot recompute colorimetric fields from the converted "
                                             "spectra: D_VIS does not follow"),
                  std::string::npos)
            << e.what();
    }
    auto kept = Checked(file, {{}, {}, {}, true});
    EXPECT_TRUE(kept->Keeps());
    EXPECT_EQ(kept->RecordField(), "kept");
    std::vector<std::pair<int, std::string>> edits;
    kept->Row(file.Cells(0), file.Bands(0), "in.txt", "row", edits);
    EXPECT_TRUE(edits.empty());
}

TEST(FileColorimetry, RefusesACellThatIsNoNumber) {
    FixtureFile file = ReadFixture("integer_lab.txt");
    file.rows[2][file.Field("LAB_A")] = "n/a";
    try {
        Checked(file);
        ADD_FAILURE();
    } catch (const DataError &e) {
        EXPECT_NE(std::string(e.what()).find("in.txt:11: data row 3 (patch TCS03): LAB_A is \"n/a\""),
                  std::string::npos)
            << e.what();
    }
}

TEST(FileColorimetry, ASpectrumThatIsNoColourNeverAgrees) {
    FixtureFile file = ReadFixture("integer_lab.txt");
    file.rows[4][file.layout.all[7].field] = "nan";
    EXPECT_NE(Refusal(file).find("data row 5 (patch TCS05)"), std::string::npos) << Refusal(file);
}

TEST(FileColorimetry, NothingToDoWithoutColorimetricFields) {
    FixtureFile file = ReadFixture("integer_lab.txt");
    EXPECT_FALSE(FileColorimetry::Prepare({"SAMPLE_ID", "SPECTRAL_NM400"}, file.layout, {}, {}, "in.txt"));
}

TEST(FileColorimetry, RecordsTheConditions) {
    auto engine = Checked(ReadFixture("cgats17_D65_10_31_v0.txt"));
    EXPECT_EQ(engine->RecordField(), "D65/10");
    // The guessed scale needs no warning: a wrong guess is refused by the check.
    EXPECT_TRUE(engine->Warnings().empty());
}

}  // namespace
}  // namespace tarvik_convert
