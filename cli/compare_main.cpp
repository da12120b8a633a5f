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
#include <optional>
#include <iostream>
#include <string>
#include <vector>

#include "compare_files.h"
#include "compare_option_table.h"
#include "compare_report_html.h"
#include "errors.h"
#include "hashed_streams.h"
#include "input_file.h"
#include "named_values.h"
#include "options.h"
#include "output_file.h"
#include "report_time.h"

namespace tarvik_convert {
namespace {

struct Settings {
    CompareOptions compare;
    std::string report;
    bool toGiven = false;
    std::optional<CompareOptionId> exitWith;  // --help or --version
};

// getopt_long's value for a long option: past every character.
constexpr int kLongOption = 256;

std::string Choices(CompareOptionId id) { return std::string(CompareChoicesText(id)); }

std::int32_t Code(CompareOptionId id, const std::string &text, const char *option) {
    char *end = nullptr;
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || value < 0 || value > 1000) {
        throw UsageError(std::string("--") + option + " takes " + Choices(id) + ", not '" + text + "'");
    }
    return static_cast<std::int32_t>(value);
}

// Each option's reading; its name, value and words are in the generated
// table (cli/option_table.toml, [compare]).
void Apply(CompareOptionId id, const std::string &v, Settings &s) {
    const auto refuse = [&](const char *option) {
        return UsageError(std::string("--") + option + " takes " + Choices(id) + ", not '" + v + "'");
    };
    switch (id) {
        case CompareOptionId::kMatch:
            if (v == "id") s.compare.match = CompareMatch::kId;
            else if (v == "common") s.compare.match = CompareMatch::kCommon;
            else if (v == "row") s.compare.match = CompareMatch::kRow;
            else throw refuse("match");
            return;
        case CompareOptionId::kConvert:
            if (v == "A" || v == "a") s.compare.convert = 0;
            else if (v == "B" || v == "b") s.compare.convert = 1;
            else throw refuse("convert");
            return;
        case CompareOptionId::kFrom:
            s.compare.from = Code(id, v, "from");
            return;
        case CompareOptionId::kTo:
            s.compare.to = Code(id, v, "to");
            s.toGiven = true;
            return;
        case CompareOptionId::kCondition:
            s.compare.condition = Code(id, v, "condition");
            return;
        case CompareOptionId::kIlluminant:
            s.compare.colour.illuminant = ParseIlluminant(v);
            if (!s.compare.colour.illuminant) throw refuse("illuminant");
            return;
        case CompareOptionId::kObserver:
            s.compare.colour.observer = ParseObserver(v);
            if (!s.compare.colour.observer) throw refuse("observer");
            return;
        case CompareOptionId::kSpectralScale:
            if (v == "1") s.compare.colour.spectralScale = 1;
            else if (v == "100") s.compare.colour.spectralScale = 100;
            else throw refuse("spectral-scale");
            return;
        case CompareOptionId::kGrid:
            if (v != "10") throw refuse("grid");
            s.compare.grid = 10;
            return;
        case CompareOptionId::kTolerance: {
            char *end = nullptr;
            const double value = std::strtod(v.c_str(), &end);
            if (v.empty() || *end != '\0' || !std::isfinite(value) || value < 0) {
                throw UsageError("--tolerance takes a DE2000 of 0 or more, not '" + v + "'");
            }
            s.compare.tolerance = value;
            return;
        }
        case CompareOptionId::kReport:
            s.report = v;
            return;
        case CompareOptionId::kHelp:
        case CompareOptionId::kVersion:
            s.exitWith = id;
            return;
    }
}

int Run(int argc, char **argv) {
    Settings settings;
    std::vector<option> longOptions;
    std::string shortOptions = ":";
    for (const CompareOptionSpec &spec : kCompareOptionTable) {
        longOptions.push_back({spec.longName.data(), spec.takesValue ? required_argument : no_argument, nullptr,
                               kLongOption + static_cast<int>(spec.id)});
        if (spec.shortName) shortOptions += spec.shortName;
    }
    longOptions.push_back({nullptr, 0, nullptr, 0});
    opterr = 0;
    for (int c; (c = getopt_long(argc, argv, shortOptions.c_str(), longOptions.data(), nullptr)) != -1;) {
        std::optional<CompareOptionId> id;
        for (const CompareOptionSpec &spec : kCompareOptionTable) {
            if (c == kLongOption + static_cast<int>(spec.id) || (spec.shortName && c == spec.shortName)) id = spec.id;
        }
        if (!id) {
            const std::string given = argv[optind - 1];
            throw UsageError("unknown option or missing value: " + given + " (see --help)");
        }
        Apply(*id, optarg ? optarg : "", settings);
        if (settings.exitWith) break;
    }
    if (settings.exitWith == CompareOptionId::kHelp) {
        std::cout << kCompareHelpText;
        return 0;
    }
    if (settings.exitWith == CompareOptionId::kVersion) {
        std::cout << "tarvik-compare " TARVIK_CONVERT_VERSION "\n";
        return 0;
    }
    if (argc - optind != 2) throw UsageError("give two files, A and B (see --help)");
    const std::string nameA = argv[optind], nameB = argv[optind + 1];
    const bool toGiven = settings.toGiven;
    if (!settings.compare.convert && (settings.compare.from || toGiven)) {
        throw UsageError("--from and --to convert a file only with --convert A or --convert B");
    }
    if (settings.compare.convert && !toGiven) throw UsageError("--convert needs --to, the standard to convert to");

    if (nameA == "-" && nameB == "-") throw UsageError("only one of A and B can be standard input");
    bool html = false;
    if (!settings.report.empty()) {
        if (settings.report == "-") throw UsageError("--report needs a file name, not -");
        // The report replaces its path when done: never one of the files compared.
        for (const std::string &input : {nameA, nameB}) {
            if (settings.report == input || SameFile(settings.report, input)) {
                throw UsageError("the report " + settings.report + " would replace " + input +
                                 ", a file compared: give it another name");
            }
        }
        html = ReportIsHtml("--report", settings.report);
    }
    InputFile a(nameA);
    InputFile b(nameB);
    a.SpoolIfUnseekable();
    b.SpoolIfUnseekable();
    const Comparison comparison = CompareFiles(a, a.Name(), b, b.Name(), settings.compare);
    if (!settings.report.empty()) {
        PendingOutput report(settings.report);
        if (html) {
            const CompareReportFacts facts{Sha256Of(a, a.Name()), Sha256Of(b, b.Name()), ReportTime()};
            StringSink page;
            WriteComparisonHtml(comparison, facts, page);
            report.Write(page.text);
        } else {
            report.Write(ComparisonCsv(comparison));
        }
        report.Commit();
    }
    std::cerr << ComparisonSummary(comparison);
    return comparison.Agrees() ? 0 : 1;
}

}  // namespace
}  // namespace tarvik_convert

int main(int argc, char **argv) {
    try {
        return tarvik_convert::Run(argc, argv);
    } catch (const tarvik_convert::UsageError &error) {
        std::cerr << "tarvik-compare: " << error.what() << "\n";
        return 2;
    } catch (const std::exception &error) {
        std::cerr << "tarvik-compare: " << error.what() << "\n";
        return 2;
    }
}
