// The command line as getopt_long reads it from the option table: attached
// and grouped short options, both long forms, and the refusals. Links the
// parser alone, so a parser that needed LittleCMS would not link.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "errors.h"
#include "facts.h"
#include "file_options.h"
#include "option_table.h"
#include "option_words.h"
#include "options.h"

#ifdef LCMS_VERSION
#error "options.h brings in LittleCMS; the parser must build without it"
#endif

namespace tarvik_convert {
namespace {

using Words = std::vector<std::string>;

// Puts the codes in front of the test's words, not behind them, because a case may end in an
// option that lacks its value. With {"in", "-j"}, words added at the end would hand "--from" to
// -j, and the missing value would go unnoticed.
Words WithCodes(Words words) {
    words.insert(words.begin(), {"--from", "1", "--to", "2"});
    return words;
}

// "a, b or c" from the generated facts, as the refusals list them.
template <typename Names>
std::string Listed(const Names &names, const std::string &last) {
    std::string text;
    for (std::size_t i = 0; i < std::size(names); ++i) {
        text += (i == 0 ? "" : i + 1 == std::size(names) ? " " + last + " " : ", ") + std::string(names[i]);
    }
    return text;
}

// The first name --format takes for each format.
std::vector<std::string_view> FormatNames() {
    std::vector<std::string_view> names;
    for (std::size_t i = 0; i < std::size(kInputFormatNames); ++i) {
        if (i == 0 || kInputFormatNames[i].format != kInputFormatNames[i - 1].format) {
            names.push_back(kInputFormatNames[i].name);
        }
    }
    return names;
}

// Turns the outcome of a parse into text that a test can compare. A parse that succeeds gives
// "(accepted)", so a refusal that fails to happen shows up as a plain mismatch with the expected
// message. Only UsageError is caught; another exception type passes through and fails the test.
std::string Refusal(const Words &words) {
    try {
        ParseOptions(words);
    } catch (const UsageError &error) {
        return error.what();
    }
    return "(accepted)";
}

TEST(OptionTable, ShortOptionsTakeAttachedValuesAndGroup) {
    struct Case {
        Words words;
        // Zero marks the case that must be refused. It cannot clash with a real expectation, since
        // the parser takes job counts from 1 to 128.
        int jobs;
        bool quiet;
        std::string output;
    };
    const Case cases[] = {
        {{"-j2", "in"}, 2, false, "-"},
        {{"-j", "2", "in"}, 2, false, "-"},
        {{"-qj", "3", "in"}, 3, true, "-"},
        {{"-qj3", "in"}, 3, true, "-"},
        {{"-jq", "in"}, 0, false, ""},  // -j takes "q" as its value: refused below
        {{"-oout.cgats", "in"}, 1, false, "out.cgats"},
        {{"-qoout.cgats", "in"}, 1, true, "out.cgats"},
        {{"in", "-o", "out.cgats", "-q"}, 1, true, "out.cgats"},
    };
    for (const Case &c : cases) {
        const Words words = WithCodes(c.words);
        SCOPED_TRACE(::testing::PrintToString(words));
        // The quiet and output columns of a refused case are fillers and are not compared.
        if (c.jobs == 0) {
            EXPECT_EQ(Refusal(words), "-j needs a whole number, not 'q'");
            continue;
        }
        const Options options = ParseOptions(words);
        EXPECT_EQ(options.jobs, c.jobs);
        EXPECT_EQ(options.quiet, c.quiet);
        EXPECT_EQ(options.output, c.output);
        // Also shows that a value was not left among the inputs: after "-j", "2", "in" only "in"
        // may remain.
        EXPECT_EQ(options.inputs, Words{"in"});
    }
}

TEST(OptionTable, LongOptionsTakeTheirValueAfterAnEqualsSignOrAsTheNextWord) {
    // Both lists must give the same options. They also spell the illuminant differently, "d65" and
    // "CIE D65", so its reading has to accept either.
    for (const Words &words : {Words{"--from=0", "--to=1", "--condition=1", "--range=widest",
                                     "--format=csv", "--illuminant=d65", "--jobs=4", "in"},
                               Words{"--from", "0", "--to", "1", "--condition", "1", "--range",
                                     "widest", "--format", "csv", "--illuminant", "CIE D65",
                                     "--jobs", "4", "in"}}) {
        SCOPED_TRACE(::testing::PrintToString(words));
        const Options options = ParseOptions(words);
        EXPECT_EQ(options.conversion.from, 0);
        EXPECT_EQ(options.conversion.to, 1);
        EXPECT_EQ(options.conversion.condition, 1);
        EXPECT_EQ(options.range.kind, RangeRequest::Kind::kWidest);
        EXPECT_EQ(options.format, InputFormat::kCsv);
        EXPECT_EQ(options.colorimetry.illuminant, Illuminant::kD65);
        EXPECT_EQ(options.jobs, 4);
    }
}

// POSIXLY_CORRECT on and off; the Windows C runtime has _putenv_s for both.
static void PosixlyCorrect(bool on) {
#ifdef _WIN32
    _putenv_s("POSIXLY_CORRECT", on ? "1" : "");
#else
    if (on) {
        setenv("POSIXLY_CORRECT", "1", 1);
    } else {
        unsetenv("POSIXLY_CORRECT");
    }
#endif
}

TEST(OptionTable, OperandsStayInPlaceWhereverTheyStand) {
    // Options after the inputs, "-" and "" as inputs, and "--" ending the
    // options, with POSIXLY_CORRECT set too: it must not stop the reading at
    // the first input.
    for (const bool posixly : {false, true}) {
        if (posixly) PosixlyCorrect(true);
        const Options options =
            ParseOptions({"a", "--from", "1", "b", "--to", "2", "-o", "dir", "--", "-q", "--x"});
        EXPECT_EQ(options.inputs, (Words{"a", "b", "-q", "--x"})) << "POSIXLY_CORRECT " << posixly;
        EXPECT_FALSE(options.quiet);
        EXPECT_EQ(ParseOptions(WithCodes({"-"})).inputs, Words{"-"});
        PosixlyCorrect(false);
    }
}

TEST(OptionTable, RefusalsNameTheOptionAsItWasWritten) {
    const std::pair<Words, std::string> cases[] = {
        {{"--frm", "1", "in"}, "unknown option '--frm' (see --help)"},
        {{"--frm=1", "in"}, "unknown option '--frm' (see --help)"},
        {{"-x", "in"}, "unknown option '-x' (see --help)"},
        {{"-qx", "in"}, "unknown option '-x' (see --help)"},
        {{"--f", "1", "in"}, "option '--f' is ambiguous: --from, --format"},
        {{"--quiet=yes", "in"}, "--quiet takes no value"},
        {{"in", "-j"}, "-j needs a value"},
        {{"in", "--jobs"}, "--jobs needs a value"},
        {{"-j0", "in"}, "-j takes a number of files from 1 to 128"},
        {{"--jobs=129", "in"}, "--jobs takes a number of files from 1 to 128"},
        {{"--range=390-700", "in"}, "--range takes 400-700, 380-730, 360-750 or widest, not '390-700'"},
        {{"--format", "xls", "in"}, "--format takes " + Listed(FormatNames(), "or") + ", not 'xls'"},
        {{"--observer", "5", "in"}, "--observer takes 2 or 10, not '5'"},
        {{"--illuminant", "no-such", "in"},
         "--illuminant takes " + Listed(kIlluminantNames, "and") + ", not 'no-such'"},
    };
    for (const auto &[words, message] : cases) {
        EXPECT_EQ(Refusal(WithCodes(words)), message) << ::testing::PrintToString(words);
    }
}

TEST(OptionTable, EachParseStartsAfresh) {
    // A refusal in the middle of a group leaves getopt_long part way through
    // a word; the next parse must not carry on from there.
    EXPECT_EQ(Refusal(WithCodes({"-qx", "in"})), "unknown option '-x' (see --help)");
    // Uses a different group and no -q, so a leftover position or a quiet flag kept from the
    // refused words would show here.
    const Options options = ParseOptions(WithCodes({"-j2", "in"}));
    EXPECT_EQ(options.jobs, 2);
    EXPECT_FALSE(options.quiet);
    EXPECT_EQ(options.inputs, Words{"in"});
}

TEST(OptionTable, HelpListsEveryOptionOfTheTable) {
    const std::string help = HelpText();
    for (const OptionSpec &spec : kOptionTable) {
        const std::string name = "--" + std::string(spec.longName);
        // A shortName of zero means the option has only its long form. With 'j' and "jobs" the
        // text sought is "  -j, --jobs"; without a letter it is two spaces and the long name.
        const std::string listed =
            spec.shortName != 0 ? "  -" + std::string(1, spec.shortName) + ", " + name : "  " + name;
        EXPECT_NE(help.find(listed), std::string::npos) << name;
        // Every option the table has is one the parser handles.
        const Words words = WithCodes({name + (spec.takesValue ? "=" : ""), "in"});
        // The value after "=" is empty, so an option may well be refused for that. Only the
        // "unknown option" message counts as failure here, and "(accepted)" passes as well. The
        // "=" also keeps "in" from being taken as the value.
        EXPECT_EQ(Refusal(words).find("unknown option"), std::string::npos) << name;
    }
}

// ApplyFileOption takes exactly the options the bindings name (the table's
// file options), the codes aside, which every host reads as numbers.
TEST(OptionTable, ApplyFileOptionTakesTheTablesFileOptions) {
    for (const OptionSpec &spec : kOptionTable) {
        SCOPED_TRACE(std::string(spec.longName));
        const bool code = spec.id == OptionId::kFrom || spec.id == OptionId::kTo || spec.id == OptionId::kCondition;
        FileOptions options;
        const FileOptionResult result = ApplyFileOption(spec.id, "no such value", options);
        EXPECT_EQ(result == FileOptionResult::kNotAFileOption, spec.fileOption.empty() || code);
    }
}

// A message names an option once, symbolically; each host spells it from the
// table: the program as before, Python and JavaScript as their calls take
// it, the page by its control's caption. What names no option passes as it is.
TEST(OptionWords, EachHostSpellsTheOptionsAMessageNames) {
    struct Case {
        std::string marked;
        const char *program, *python, *javaScript, *page;
    };
    const Case cases[] = {
        {OptionWord(OptionId::kFrom), "--from", "from_standard=", "from:", "\"Measured under standard\""},
        {OptionWord(OptionId::kGrid, "10"), "--grid 10", "grid=10", "grid: 10",
         "\"From a finer grid, keep only the 10 nm bands\" set to 10"},
        {OptionWord(OptionId::kRange, "widest"), "--range widest", "range=\"widest\"", "range: \"widest\"",
         "\"Wavelengths to convert\" set to widest"},
        {OptionForm(OptionId::kIlluminant) + OptionsApart() + OptionForm(OptionId::kObserver),
         "--illuminant NAME --observer 2|10", "illuminant=NAME, observer=2|10", "illuminant: NAME, observer: 2|10",
         "\"Illuminant, when the file names none\", \"Observer, when the file names none\""},
        {OptionWord(OptionId::kKeepColorimetry), "--keep-colorimetry", "keep_colorimetry=True",
         "keepColorimetry: true", "\"Keep the file's colorimetric values as they are\""},
        // An option no binding takes keeps the program's name everywhere.
        {OptionWord(OptionId::kJobs, "4"), "--jobs 4", "--jobs 4", "--jobs 4", "--jobs 4"},
        {"is needed" + SeeHelp(), "is needed (see --help)", "is needed (see help(tarvik_standard.convert_file))",
         "is needed (see convertFile in the package's README)", "is needed"},
        {"no option named; a stray \x1E byte stays", "no option named; a stray \x1E byte stays",
         "no option named; a stray \x1E byte stays", "no option named; a stray \x1E byte stays",
         "no option named; a stray \x1E byte stays"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.program);
        EXPECT_EQ(InWords(c.marked, Host::kProgram), c.program);
        EXPECT_EQ(InWords(c.marked, Host::kPython), c.python);
        EXPECT_EQ(InWords(c.marked, Host::kJavaScript), c.javaScript);
        EXPECT_EQ(InWords(c.marked, Host::kPage), c.page);
    }
    // The errors keep the marks: what() is the program's words, Words() any host's.
    const DataError data("in.csv:3", "give " + OptionWord(OptionId::kFrom) + " a standard");
    EXPECT_STREQ(data.what(), "in.csv:3: give --from a standard");
    EXPECT_EQ(data.Words(Host::kJavaScript), "in.csv:3: give from: a standard");
    const UsageError usage(OptionWord(OptionId::kTo) + " is needed");
    EXPECT_STREQ(usage.what(), "--to is needed");
    EXPECT_EQ(usage.Words(Host::kPython), "to_standard= is needed");
}

}  // namespace
}  // namespace tarvik_convert
