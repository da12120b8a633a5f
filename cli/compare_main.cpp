// tarvik-compare: how far two measurement files of one chart disagree,
// before and after converting one of them. Exit status as cmp(1): 0 when
// they agree within the tolerance, 1 when they do not, 2 on trouble.
#include <getopt.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <iostream>
#include <string>
#include <vector>

#include "compare_files.h"
#include "compare_option_table.h"
#include "compare_options.h"
#include "compare_report_html.h"
#include "errors.h"
#include "hashed_streams.h"
#include "input_file.h"
#include "options.h"
#include "output_file.h"
#include "platform.h"
#include "report_time.h"

namespace tarvik_convert {
namespace {

// Runs the tarvik-compare command line from arguments to exit status. main rebuilds argv from the
// platform's strings and hands it to Run, which turns options into Settings through Apply, refuses
// unusable requests, and only then opens the two inputs. The comparison feeds an optional report,
// HTML or CSV, and a summary on standard error. Every refusal travels as an exception up to main,
// which prints it and returns 2.
struct Settings {
    CompareRequest request;
    // Empty means no report is written; an empty value given for it counts the same.
    std::string report;
    std::optional<CompareOptionId> exitWith;  // --help or --version
};

// getopt_long's value for a long option: past every character.
constexpr int kLongOption = 256;

// The program's own options; the comparison's are read by the core, as
// the bindings' compareFiles reads them.
void Apply(CompareOptionId id, const std::string &v, Settings &s) {
    switch (id) {
        case CompareOptionId::kReport:
            s.report = v;
            return;
        case CompareOptionId::kHelp:
        case CompareOptionId::kVersion:
            s.exitWith = id;
            return;
        default:
            // A false return means the core refused the value. The table is then searched by id,
            // so that the message names the option by its long form even when the short one was
            // typed.
            if (!ApplyCompareOption(id, v, s.request)) {
                for (const CompareOptionSpec &spec : kCompareOptionTable) {
                    if (spec.id == id) throw UsageError(CompareOptionRefused("--" + std::string(spec.longName), id, v));
                }
            }
            return;
    }
}

int Run(int argc, char **argv) {
    Settings settings;
    std::vector<option> longOptions;
    // The leading colon makes getopt_long return ':' for a missing value and '?' for an unknown
    // option. Neither matches an entry of the table, so both end in the one UsageError below.
    std::string shortOptions = ":";
    for (const CompareOptionSpec &spec : kCompareOptionTable) {
        // The returned value is 256 plus the id: an id of 3 comes back as 259, which no short
        // option's character can equal.
        longOptions.push_back({spec.longName.data(), spec.takesValue ? required_argument : no_argument, nullptr,
                               kLongOption + static_cast<int>(spec.id)});
        if (spec.shortName) shortOptions += spec.shortName;
    }
    // getopt_long finds the end of the array by this all-zero entry.
    longOptions.push_back({nullptr, 0, nullptr, 0});
    // Keeps getopt_long from printing its own message beside the one main prints.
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
        // optarg is null for an option without a value, and a std::string must not be built from
        // null.
        Apply(*id, optarg ? optarg : "", settings);
        // Later arguments go unread: "--help --bogus" prints the help, while "--bogus --help" is
        // an error.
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
    CheckCompareRequest(settings.request, "--convert A or --convert B", "--convert", "--from", "--to");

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
    // With a report, each input is read again for its SHA-256 after the comparison, which a pipe
    // would not allow.
    a.SpoolIfUnseekable();
    b.SpoolIfUnseekable();
    const Comparison comparison = CompareFiles(a, a.Name(), b, b.Name(), settings.request.compare);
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
        // Reached only once the whole report has been rendered and written; an exception before
        // this skips it.
        report.Commit();
    }
    // Printed after the report is committed, so a report that fails leaves only the error message.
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
    // These point into the strings of arguments, which must outlive Run and not be resized.
    // getopt_long may reorder the pointers, not the strings.
    std::vector<char *> pointers;
    for (std::string &argument : arguments) pointers.push_back(argument.data());
    // argv[argc] must be null; the count passed to Run leaves this entry out.
    pointers.push_back(nullptr);
    try {
        return Run(static_cast<int>(arguments.size()), pointers.data());
    } catch (const tarvik_convert::UsageError &error) {
        std::cerr << "tarvik-compare: " << error.what() << "\n";
        return 2;
    } catch (const std::exception &error) {
        std::cerr << "tarvik-compare: " << error.what() << "\n";
        // Not 1, which a script would take for files that differ.
        return 2;
    }
}
