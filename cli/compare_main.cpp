// tarvik-compare: how far two measurement files of one chart disagree,
// before and after converting one of them. Exit status as cmp(1): 0 when
// they agree within the tolerance, 1 when they do not, 2 on trouble.
#include <getopt.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "compare_files.h"
#include "errors.h"
#include "input_file.h"
#include "named_values.h"
#include "output_file.h"
#include "platform.h"

namespace tarvik_convert {
namespace {

struct Settings {
    CompareOptions compare;
    std::string report;
    std::string convertName;
};

std::int32_t Code(const std::string &text, const char *option) {
    char *end = nullptr;
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || value < 0 || value > 1000) {
        throw UsageError(std::string("--") + option + " takes a code (0, 1, ...), not '" + text + "'");
    }
    return static_cast<std::int32_t>(value);
}

// One definition per option: its name, the value it takes (null: a flag),
// its words in --help and how it is read.
struct CompareOption {
    const char *name;
    const char *value;
    const char *doc;
    std::function<void(Settings &, const std::string &)> parse;
};

const std::vector<CompareOption> &Options() {
    static const std::vector<CompareOption> options = {
        {"match", "HOW",
         "pair patches by id (the default: SAMPLE_ID, SAMPLE_NAME, the id column or the header of a "
         "wavelength-row file; patches in one file only refused), common (the patches both hold, the "
         "others listed) or row (by data row)",
         [](Settings &s, const std::string &v) {
             if (v == "id") s.compare.match = CompareMatch::kId;
             else if (v == "common") s.compare.match = CompareMatch::kCommon;
             else if (v == "row") s.compare.match = CompareMatch::kRow;
             else throw UsageError("--match takes id, common or row, not '" + v + "'");
         }},
        {"convert", "A|B", "convert that file in memory first, as tarvik-convert would, and report both",
         [](Settings &s, const std::string &v) {
             if (v == "A" || v == "a") s.compare.convert = 0;
             else if (v == "B" || v == "b") s.compare.convert = 1;
             else throw UsageError("--convert takes A or B, not '" + v + "'");
         }},
        {"from", "X", "the standard the converted file is in (else what it records)",
         [](Settings &s, const std::string &v) { s.compare.from = Code(v, "from"); }},
        {"to", "Y", "the standard to convert it to",
         [](Settings &s, const std::string &v) { s.compare.to = Code(v, "to"); }},
        {"condition", "C", "the condition of the conversion (default 0)",
         [](Settings &s, const std::string &v) { s.compare.condition = Code(v, "condition"); }},
        {"illuminant", "NAME", "the illuminant of the colours (else the files', else D50)",
         [](Settings &s, const std::string &v) {
             s.compare.colour.illuminant = ParseIlluminant(v);
             if (!s.compare.colour.illuminant) {
                 throw UsageError("--illuminant takes " + IlluminantNamesText() + ", not '" + v + "'");
             }
         }},
        {"observer", "DEG", "the observer, 2 or 10 (else the files', else 2)",
         [](Settings &s, const std::string &v) {
             s.compare.colour.observer = ParseObserver(v);
             if (!s.compare.colour.observer) throw UsageError("--observer takes 2 or 10, not '" + v + "'");
         }},
        {"spectral-scale", "1|100", "the value of a perfect white in both files' spectra (else stated or guessed)",
         [](Settings &s, const std::string &v) {
             if (v == "1") s.compare.colour.spectralScale = 1;
             else if (v == "100") s.compare.colour.spectralScale = 100;
             else throw UsageError("--spectral-scale takes 1 or 100, not '" + v + "'");
         }},
        {"grid", "10", "take the 10 nm bands of finer files, as in conversion",
         [](Settings &s, const std::string &v) {
             if (v != "10") throw UsageError("--grid takes 10, not '" + v + "'");
             s.compare.grid = 10;
         }},
        {"tolerance", "DE", "the DE2000 a patch may differ by (default 1.0)",
         [](Settings &s, const std::string &v) {
             char *end = nullptr;
             const double value = std::strtod(v.c_str(), &end);
             if (v.empty() || *end != '\0' || !std::isfinite(value) || value < 0) {
                 throw UsageError("--tolerance takes a DE2000 of 0 or more, not '" + v + "'");
             }
             s.compare.tolerance = value;
         }},
        {"report", "FILE.csv", "write every patch pair's differences, one CSV row each",
         [](Settings &s, const std::string &v) { s.report = v; }},
    };
    return options;
}

void PrintHelp() {
    std::cout << "Usage: tarvik-compare [options] A B\n\n"
                 "How far two measurement files of one chart disagree: DE2000, DE76 and spectral\n"
                 "differences per patch on the bands both share; a summary on standard error.\n"
                 "Exit status: 0 when they agree within the tolerance, 1 when not, 2 on trouble.\n\n";
    for (const CompareOption &option : Options()) {
        std::string tag = std::string("  --") + option.name + (option.value ? std::string(" ") + option.value : "");
        std::cout << tag << (tag.size() < 24 ? std::string(24 - tag.size(), ' ') : "\n" + std::string(24, ' '))
                  << option.doc << "\n";
    }
    std::cout << "  -h, --help              this help\n";
}

int Run(int argc, char **argv) {
    Settings settings;
    const auto &table = Options();
    std::vector<option> longOptions;
    for (std::size_t i = 0; i < table.size(); ++i) {
        longOptions.push_back({table[i].name, table[i].value ? required_argument : no_argument, nullptr,
                               static_cast<int>(256 + i)});
    }
    longOptions.push_back({"help", no_argument, nullptr, 'h'});
    longOptions.push_back({nullptr, 0, nullptr, 0});
    opterr = 0;
    for (int c; (c = getopt_long(argc, argv, "h", longOptions.data(), nullptr)) != -1;) {
        if (c == 'h') {
            PrintHelp();
            return 0;
        }
        if (c < 256) {
            const std::string given = argv[optind - 1];
            throw UsageError("unknown option or missing value: " + given + " (see --help)");
        }
        const CompareOption &opt = table[static_cast<std::size_t>(c - 256)];
        opt.parse(settings, optarg ? optarg : "");
    }
    if (argc - optind != 2) throw UsageError("give two files, A and B (see --help)");
    const std::string nameA = argv[optind], nameB = argv[optind + 1];
    bool toGiven = false;
    for (int i = 1; i < optind; ++i) {
        const std::string arg = argv[i];
        if (arg == "--to" || arg.rfind("--to=", 0) == 0) toGiven = true;
    }
    if (!settings.compare.convert && (settings.compare.from || toGiven)) {
        throw UsageError("--from and --to convert a file only with --convert A or --convert B");
    }
    if (settings.compare.convert && !toGiven) throw UsageError("--convert needs --to, the standard to convert to");

    if (nameA == "-" && nameB == "-") throw UsageError("only one of A and B can be standard input");
    if (!settings.report.empty()) {
        if (settings.report == "-") throw UsageError("--report needs a file name, not -");
        // The report replaces its path when done: never one of the files compared.
        for (const std::string &input : {nameA, nameB}) {
            if (settings.report == input || SameFile(settings.report, input)) {
                throw UsageError("the report " + settings.report + " would replace " + input +
                                 ", a file compared: give it another name");
            }
        }
        // Only the CSV is written: a page asked for must not get CSV under its name.
        std::string extension = platform::Utf8(platform::PathOf(settings.report).extension());
        for (char &c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (extension != ".csv") {
            throw UsageError("--report " + settings.report + ": the report is written as CSV only; "
                             "give a name ending in .csv");
        }
    }
    InputFile a(nameA);
    InputFile b(nameB);
    a.SpoolIfUnseekable();
    b.SpoolIfUnseekable();
    const Comparison comparison = CompareFiles(a, a.Name(), b, b.Name(), settings.compare);
    if (!settings.report.empty()) {
        PendingOutput report(settings.report);
        report.Write(ComparisonCsv(comparison));
        report.Commit();
    }
    std::cerr << ComparisonSummary(comparison);
    return comparison.Agrees() ? 0 : 1;
}

}  // namespace
}  // namespace tarvik_convert

int main(int argc, char **argv) {
    using namespace tarvik_convert;
    platform::PrepareStandardStreams();
    // getopt reads the command line as UTF-8 too.
    std::vector<std::string> arguments = platform::Arguments(argc, argv);
    std::vector<char *> pointers;
    for (std::string &argument : arguments) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    try {
        return Run(static_cast<int>(arguments.size()), pointers.data());
    } catch (const tarvik_convert::UsageError &error) {
        std::cerr << "tarvik-compare: " << error.what() << "\n";
        return 2;
    } catch (const std::exception &error) {
        std::cerr << "tarvik-compare: " << error.what() << "\n";
        return 2;
    }
}
