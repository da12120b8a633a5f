// tarvik-compare: how far two measurement files of one chart disagree,
// before and after converting one of them. Exit status as cmp(1): 0 when
// they agree within the tolerance, 1 when they do not, 2 on trouble.
#include <getopt.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "compare_files.h"
#include "compare_options.h"
#include "compare_report_html.h"
#include "errors.h"
#include "input_file.h"
#include "options.h"
#include "output_file.h"
#include "report_time.h"
#include "sha256.h"

namespace tarvik_convert {
namespace {

struct Settings {
    CompareRequest request;
    std::string report;
};

// The report is the program's alone: the bindings return its text.
constexpr const char *kReportOption = "report";
constexpr const char *kReportValue = "FILE.csv";
constexpr const char *kReportDoc = "write every patch pair's differences, one CSV row each; FILE.html writes a page "
                                   "instead: histograms, the worst patches with swatches of A and B, the a*b* scatter";

// The SHA-256 of a file compared, read again from its first byte (a pipe
// was spooled; a file changed since is refused by InputFile).
std::string Sha256Of(InputFile &file) {
    if (!file.Rewind()) throw DataError(file.Name(), "cannot be read a second time to hash it for the report");
    Sha256 hash;
    std::vector<char> block(1 << 16);
    for (std::size_t n; (n = file.Read(block.data(), block.size())) > 0;) hash.Update({block.data(), n});
    return hash.Hex();
}

void PrintHelp() {
    std::cout << "Usage: tarvik-compare [options] A B\n\n"
                 "How far two measurement files of one chart disagree: DE2000, DE76 and spectral\n"
                 "differences per patch on the bands both share; a summary on standard error.\n"
                 "Exit status: 0 when they agree within the tolerance, 1 when not, 2 on trouble.\n\n";
    const auto line = [](const std::string &name, const std::string &value, const std::string &doc) {
        const std::string tag = "  --" + name + " " + value;
        std::cout << tag << (tag.size() < 24 ? std::string(24 - tag.size(), ' ') : "\n" + std::string(24, ' '))
                  << doc << "\n";
    };
    for (const CompareOptionSpec &option : CompareOptionTable()) line(option.name, option.value, option.doc);
    line(kReportOption, kReportValue, kReportDoc);
    std::cout << "  -h, --help              this help\n";
}

int Run(int argc, char **argv) {
    Settings settings;
    const auto &table = CompareOptionTable();
    std::vector<option> longOptions;
    for (std::size_t i = 0; i < table.size(); ++i) {
        longOptions.push_back({table[i].name.c_str(), required_argument, nullptr, static_cast<int>(256 + i)});
    }
    const int kReport = 256 + static_cast<int>(table.size());
    longOptions.push_back({kReportOption, required_argument, nullptr, kReport});
    longOptions.push_back({"help", no_argument, nullptr, 'h'});
    longOptions.push_back({nullptr, 0, nullptr, 0});
    opterr = 0;
    for (int c; (c = getopt_long(argc, argv, "h", longOptions.data(), nullptr)) != -1;) {
        if (c == 'h') {
            PrintHelp();
            return 0;
        }
        if (c == kReport) {
            settings.report = optarg;
            continue;
        }
        if (c < 256) {
            const std::string given = argv[optind - 1];
            throw UsageError("unknown option or missing value: " + given + " (see --help)");
        }
        const CompareOptionSpec &spec = table[static_cast<std::size_t>(c - 256)];
        const std::string value = optarg ? optarg : "";
        if (!spec.parse(settings.request, value)) throw UsageError(CompareOptionRefused("--" + spec.name, spec, value));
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
    a.SpoolIfUnseekable();
    b.SpoolIfUnseekable();
    const Comparison comparison = CompareFiles(a, a.Name(), b, b.Name(), settings.request.compare);
    if (!settings.report.empty()) {
        PendingOutput report(settings.report);
        if (html) {
            const CompareReportFacts facts{Sha256Of(a), Sha256Of(b), ReportTime()};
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
