// Reading what a file says about its conditions, and which of its fields are colorimetric.
#include <gtest/gtest.h>

#include "colorimetric_fields.h"
#include "colour_conditions.h"
#include "errors.h"
#include "facts.h"
#include "number_text.h"

namespace tarvik_convert {
namespace {

// Parsing ignores letter case and a leading "CIE", but the rest must match a whole name. What is
// not recognised gives nullopt, not an exception, so the caller decides whether the condition
// matters.
TEST(ColourConditions, NamesAsUsersWriteThem) {
    EXPECT_EQ(ParseIlluminant("d65"), Illuminant::kD65);
    EXPECT_EQ(ParseIlluminant("CIE D50"), Illuminant::kD50);
    // The four-digit form gives the same illuminant as D75, while F110 below gives none, so extra
    // digits are not simply cut off.
    EXPECT_EQ(ParseIlluminant("D7500"), Illuminant::kD75);
    EXPECT_EQ(ParseIlluminant("f11"), Illuminant::kF11);
    // Not names of any illuminant there may be: a start and a longer form of one.
    EXPECT_EQ(ParseIlluminant("D6"), std::nullopt);
    EXPECT_EQ(ParseIlluminant("F110"), std::nullopt);
    EXPECT_EQ(ParseIlluminant("D65x"), std::nullopt);
    EXPECT_EQ(ParseObserver("10"), Observer::k10);
    EXPECT_EQ(ParseObserver("2deg"), Observer::k2);
    // The two escaped bytes are the degree sign in UTF-8.
    EXPECT_EQ(ParseObserver("10\xC2\xB0"), Observer::k10);
    // The CIE 1931 standard observer is the 2 degree one, so the year has to give k2.
    EXPECT_EQ(ParseObserver("CIE 1931"), Observer::k2);
    EXPECT_EQ(ParseObserver("5"), std::nullopt);
    EXPECT_EQ(IlluminantName(Illuminant::kD65), "D65");
    EXPECT_EQ(ObserverName(Observer::k10), "10");
}

TEST(ColourConditions, ReadsTheKeywordsFilesUse) {
    // One MEASUREMENT_SOURCE value holds several name=value pairs, and two conditions come out of
    // this one.
    StatedConditions s = ConditionsFromKeywords(
        {{"MEASUREMENT_SOURCE", "Illumination=D65 ObserverAngle=10 WhiteBase=Abs"}, {"SPECTRAL_NORM", "100"}});
    EXPECT_EQ(s.illuminant, Illuminant::kD65);
    EXPECT_EQ(s.observer, Observer::k10);
    EXPECT_EQ(s.spectralScale, 100);
    s = ConditionsFromKeywords({{"ILLUMINATION_NAME", "A"}, {"OBSERVER_ANGLE", "2"}});
    EXPECT_EQ(s.illuminant, Illuminant::kA);
    EXPECT_EQ(s.observer, Observer::k2);
    // The same keyword comes three times, each time with a different subject, so Keywords has to
    // keep duplicates; a map by name would lose two of them.
    s = ConditionsFromKeywords({{"WEIGHTING_FUNCTION", "ILLUMINANT, D65"},
                                {"WEIGHTING_FUNCTION", "OBSERVER, 10 degree"},
                                {"WEIGHTING_FUNCTION", "DENSITY, Status T"}});
    EXPECT_EQ(s.illuminant, Illuminant::kD65);
    EXPECT_EQ(s.observer, Observer::k10);
    // DENSITY states none of the conditions, so it is passed over and not listed as unread.
    EXPECT_TRUE(s.unread.empty());
    s = ConditionsFromKeywords({{"ORIGINATOR", "x"}, {"MEASUREMENT_SOURCE", "WhiteBase=Abs Filter=No"}});
    EXPECT_FALSE(s.illuminant || s.observer || s.spectralScale);
    EXPECT_TRUE(s.unread.empty());
}

// Names it cannot compute for and contradictions leave the condition to the
// options; they are listed, never thrown, while reading.
TEST(ColourConditions, ListsWhatItCannotComputeForOrContradictions) {
    // Keep the order when adding cases: the checks after the loop pick entries 0 and 4 by index.
    const std::pair<Keywords, Condition> cases[] = {
        {{{"MEASUREMENT_SOURCE", "Illumination=D93 ObserverAngle=2"}}, Condition::kIlluminant},
        {{{"WEIGHTING_FUNCTION", "ILLUMINANT, Unknown"}}, Condition::kIlluminant},
        {{{"OBSERVER", "5"}}, Condition::kObserver},
        {{{"SPECTRAL_NORM", "255"}}, Condition::kSpectralScale},
        {{{"MEASUREMENT_SOURCE", "Illumination=D50"}, {"ILLUMINANT", "D65"}}, Condition::kIlluminant},
    };
    for (const auto &[keywords, condition] : cases) {
        const StatedConditions s = ConditionsFromKeywords(keywords);
        // This has to stop the test on a mismatch, because the next line reads unread[0].
        ASSERT_EQ(s.unread.size(), 1u) << keywords[0].second;
        EXPECT_EQ(s.unread[0].condition, condition) << keywords[0].second;
    }
    EXPECT_EQ(ConditionsFromKeywords(cases[0].first).unread[0].what, "MEASUREMENT_SOURCE names illuminant \"D93\"");
    // The unreadable D93 does not spoil its neighbour: the observer in the same keyword value is
    // still read.
    EXPECT_EQ(ConditionsFromKeywords(cases[0].first).observer, Observer::k2);
    // The entry quotes the later keyword, ILLUMINANT, not the MEASUREMENT_SOURCE that it
    // contradicts.
    EXPECT_EQ(ConditionsFromKeywords(cases[4].first).unread[0].what,
              "ILLUMINANT \"D65\" contradicts the illuminant stated before it");
}

// The layout of published data: every condition "Unknown".
const Keywords kUnknown = {
    {"MEASUREMENT_SOURCE", "Illumination=Unknown ObserverAngle=Unknown WhiteBase=Abs Filter=Unknown"},
    {"WEIGHTING_FUNCTION", "ILLUMINANT, Unknown"},
};

// "A, C and F11" from the generated facts.
std::string IlluminantNamesListed() {
    std::string text;
    for (std::size_t i = 0; i < std::size(kIlluminantNames); ++i) {
        // The separator goes before each name. Testing i == 0 first keeps a single name free of
        // "and"; two names give "A and C".
        text += (i == 0 ? "" : i + 1 == std::size(kIlluminantNames) ? " and " : ", ") + std::string(kIlluminantNames[i]);
    }
    return text;
}

// Turns a DataError from SettleUnread into its message, and a normal return into "". Warnings
// returned are dropped here, so the checks on them call SettleUnread directly.
std::string Refusal(const Keywords &keywords, const ColorimetryOptions &options, const std::string &neededFor) {
    try {
        SettleUnread(ConditionsFromKeywords(keywords), options, neededFor, "in.txt");
    } catch (const DataError &e) {
        return e.what();
    }
    return "";
}

TEST(ColourConditions, UnreadConditionsRefuseOnlyWhatNeedsThemAndNameTheOptions) {
    // Three entries are unread, two of them for the illuminant, yet the closing request names each
    // condition and its option once.
    EXPECT_EQ(Refusal(kUnknown, {}, "--report"),
              "in.txt: MEASUREMENT_SOURCE names illuminant \"Unknown\"; MEASUREMENT_SOURCE names observer "
              "\"Unknown\"; WEIGHTING_FUNCTION names illuminant \"Unknown\"; the illuminant and the observer are "
              "needed for --report: state them with --illuminant NAME --observer 2|10 (NAME one of " +
                  IlluminantNamesListed() + ")");
    // Each option settles its own condition, and only that.
    const std::string observerOnly = Refusal(kUnknown, {Illuminant::kD50, {}, {}, false}, "the colorimetric fields");
    EXPECT_NE(observerOnly.find("the observer is needed for the colorimetric fields: state it with --observer 2|10"),
              std::string::npos)
        << observerOnly;
    // The word must be missing from the whole message: a condition settled by an option drops out
    // of the list of unread keywords as well as out of the request.
    EXPECT_EQ(observerOnly.find("illuminant"), std::string::npos) << observerOnly;
    EXPECT_EQ(Refusal(kUnknown, {Illuminant::kD50, Observer::k2, {}, false}, "--report"), "");
    // Refusal would give "" even if a warning came back, so this checks that settled conditions
    // leave no warning either.
    EXPECT_TRUE(SettleUnread(ConditionsFromKeywords(kUnknown), {Illuminant::kD50, Observer::k2, {}, false},
                             "--report", "in.txt")
                    .empty());
    const Keywords norm = {{"SPECTRAL_NORM", "255"}};
    EXPECT_NE(Refusal(norm, {}, "--report").find("state it with --spectral-scale 1|100"), std::string::npos);
    // Only the scale is given, and that is enough: an illuminant and observer the file never
    // mentions are not unread, so they are not asked for here.
    EXPECT_EQ(Refusal(norm, {{}, {}, 100.0, false}, "--report"), "");
    // Nothing computed: a warning naming every keyword.
    const auto warnings = SettleUnread(ConditionsFromKeywords(kUnknown), {}, "", "in.txt");
    // An empty `neededFor` turns the refusal into a warning, and the three unread entries share a
    // single one.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("ignored"), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[0].find("WEIGHTING_FUNCTION names illuminant \"Unknown\""), std::string::npos) << warnings[0];
}

// Both expected lists follow the order of `names` and are compared whole, so a name in neither
// list is expected to be neither recomputable nor refused.
struct FieldCase {
    std::vector<std::string> names;
    std::vector<std::string> recomputable;
    std::vector<std::string> refused;
};

TEST(ColorimetricFields, ClassifiesCgatsAndCsvNames) {
    // A name's meaning depends on its neighbours: Y is recomputable beside X and Z, or beside x
    // and y, but counts as a device value beside C, M and K.
    const FieldCase cases[] = {
        {{"SAMPLE_ID", "SPECTRAL_NM400", "XYZ_X", "XYZ_Y", "XYZ_Z", "LAB_L", "LAB_A", "LAB_B", "LAB_C", "LAB_H"},
         {"XYZ_X", "XYZ_Y", "XYZ_Z", "LAB_L", "LAB_A", "LAB_B", "LAB_C", "LAB_H"}, {}},
        {{"SAMPLE_NAME", "XYY_X", "XYY_Y", "XYY_CAPY", "D_RED", "D_VIS", "STDEV_L", "LAB_DE", "LUV_U"},
         {"XYY_X", "XYY_Y", "XYY_CAPY"}, {"D_RED", "D_VIS", "STDEV_L", "LAB_DE", "LUV_U"}},
        {{"patch", "400", "L*", "a*", "b*", "C*", "h", "dE2000"}, {"L*", "a*", "b*", "C*", "h"}, {"dE2000"}},
        {{"Name", "L* (D50)", "A*", "b* [-]", "X", "Y", "Z"}, {"L* (D50)", "A*", "b* [-]", "X", "Y", "Z"}, {}},
        {{"id", "L", "a", "b", "x", "y", "Y"}, {"L", "a", "b", "x", "y", "Y"}, {}},
        // Device values are what the patch was made with: neither.
        {{"SAMPLE_ID", "RGB_R", "RGB_G", "RGB_B", "CMYK_C", "CMYK_M", "CMYK_Y", "CMYK_K", "LAB_L", "LAB_A", "LAB_B"},
         {"LAB_L", "LAB_A", "LAB_B"}, {}},
        {{"C", "M", "Y", "K", "L*", "a*", "b*"}, {"L*", "a*", "b*"}, {}},
        {{"6CLR_1", "6CLR_6", "MEAN_DE", "CHI_SQD_PAR", "LAB_DE_2000", "D_MAJOR_FILTER"},
         {}, {"MEAN_DE", "CHI_SQD_PAR", "LAB_DE_2000", "D_MAJOR_FILTER"}},
        // A colour without the rest of it cannot be checked against the spectrum.
        {{"XYZ_Y", "LAB_L"}, {}, {"XYZ_Y", "LAB_L"}},
        {{"SAMPLE_ID", "DATE", "SAMPLE_LOC"}, {}, {}},
    };
    for (const FieldCase &c : cases) {
        // No index is marked as spectral here, so SPECTRAL_NM400 and the plain 400 must stay out
        // of both lists by name alone.
        const FieldClassification got = ClassifyFields(c.names, {});
        std::vector<std::string> recomputable, refused;
        for (const auto &f : got.recomputable) recomputable.push_back(f.name);
        for (const auto &[name, why] : got.refused) refused.push_back(name);
        EXPECT_EQ(recomputable, c.recomputable) << c.names[0];
        EXPECT_EQ(refused, c.refused) << c.names[0];
    }
}

TEST(ColorimetricFields, SpectralFieldsAreNeverColorimetric) {
    // The second argument holds the zero-based indices of the spectral fields. Both columns are
    // marked, so neither is classified, although X and Z are colorimetric names in the test above.
    EXPECT_TRUE(ClassifyFields({"Z", "X"}, {0, 1}).Empty());
}

TEST(NumberText, KeepsTheCellsForm) {
    // Each cell lends its decimals, decimal sign and exponent to 48.7076: "7" has no decimals and
    // gives 49, "52,1" gives 48,7. The minus of "-0.50" is not part of the form.
    const std::pair<std::string, std::string> cases[] = {
        {"52.13", "48.71"}, {"7", "49"}, {"1.250e+01", "4.871e+01"}, {"52,1", "48,7"}, {"-0.50", "48.71"},
    };
    for (const auto &[cell, expected] : cases) {
        // The result of FormOf is dereferenced unchecked, so each sample cell must be a number.
        EXPECT_EQ(Format(48.7076, *FormOf(cell)), expected) << cell;
    }
    // Rounded to two decimals this is zero, and the minus sign must go with it.
    EXPECT_EQ(Format(-0.001, *FormOf("1.00")), "0.00");
    // Hue is an angle, so the wrap depends on the rounded value: 359.996 rounds to 360.00 and is
    // written 0.00, while 359.994 rounds to 359.99 and stays.
    EXPECT_EQ(FormatHue(359.996, *FormOf("12.34")), "0.00");
    EXPECT_EQ(FormatHue(359.994, *FormOf("12.34")), "359.99");
    EXPECT_EQ(ValueOf(" 1,5 "), 1.5);
    // The whole cell has to be a number: "1.2.3" and "1e" begin like one and still give no value,
    // and an empty cell is not zero.
    for (const char *bad : {"", "n/a", "1.2.3", "e5", "1e"}) EXPECT_FALSE(ValueOf(bad).has_value()) << bad;
}

}  // namespace
}  // namespace tarvik_convert
