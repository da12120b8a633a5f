#include "options.h"

#include <getopt.h>

#include <charconv>
#include <cstddef>
#include <iterator>
#include <limits>
#include <optional>

#include "codes.h"
#include "errors.h"
#include "file_options.h"
#include "option_table.h"
#include "report_names.h"

namespace tarvik_convert {
namespace {

// The upper limit for both the number of files at once and the number of threads.
constexpr int kMaxJobs = 128;
// getopt_long's code for the long option at index i of kOptionTable: clear
// of every short option's letter.
constexpr int kLongCodeBase = 256;
// What getopt_long returns for an operand under a leading '-' in the short
// options: each operand in its place, whatever POSIXLY_CORRECT says.
constexpr int kOperand = 1;

// The whole value must be one number that fits 32 bits: "12x" is refused because parsing stops at
// the x, "99999999999" because it overflows, and "+5" because from_chars takes no plus sign. A
// minus sign is accepted.
std::int32_t ParseCode(const std::string &option, const std::string &value) {
    std::int32_t code = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), code);
    if (value.empty() || error != std::errc() || end != value.data() + value.size()) {
        throw UsageError(option + " needs a whole number, not '" + value + "'");
    }
    return code;
}

// Since 0 is refused, the default of 0 threads, which leaves the choice to the program, can only
// be had by omitting the option.
std::int32_t ParseCount(const std::string &option, const std::string &value, const std::string &what) {
    const std::int32_t count = ParseCode(option, value);
    if (count < 1 || count > kMaxJobs) {
        throw UsageError(option + " takes " + what + " from 1 to " + std::to_string(kMaxJobs));
    }
    return count;
}

// Applies one option, spelled `option` as the user wrote it, to `options`.
void Apply(OptionId id, const std::string &option, const std::string &value, Options &options,
           bool &haveFrom, bool &haveTo) {
    switch (ApplyFileOption(id, value, options)) {
        case FileOptionResult::kSet:
            return;
        case FileOptionResult::kRefused:
            throw UsageError(RefusedValue(option, id, value));
        case FileOptionResult::kNotAFileOption:
            break;
    }
    switch (id) {
        case OptionId::kHelp:
            options.help = true;
            break;
        case OptionId::kVersion:
            options.version = true;
            break;
        case OptionId::kFrom:
            options.conversion.from = ParseCode(option, value);
            haveFrom = true;
            break;
        case OptionId::kTo:
            options.conversion.to = ParseCode(option, value);
            haveTo = true;
            break;
        case OptionId::kCondition:
            options.conversion.condition = ParseCode(option, value);
            break;
        case OptionId::kOutput:
            options.output = value;
            options.outputGiven = true;
            break;
        case OptionId::kJobs:
            options.jobs = ParseCount(option, value, "a number of files");
            break;
        case OptionId::kThreads:
            options.threads = ParseCount(option, value, "a number");
            break;
        case OptionId::kQuiet:
            options.quiet = true;
            break;
        case OptionId::kInPlace:
            options.inPlace = true;
            break;
        case OptionId::kPlot:
            options.plotPath = value;
            if (value.empty()) throw UsageError(option + " needs a file name");
            break;
        case OptionId::kReport:
            options.htmlReport = ReportIsHtml(option, value);
            options.reportPath = value;
            break;
        case OptionId::kShow:
            options.show = true;
            break;
        default:  // a file option, set above
            break;
    }
}

// The words for what getopt_long refused: `code` is '?' or ':', `word` the
// argument it was reading.
std::string Refusal(int code, int optionCode, const std::string &word) {
    std::string name;
    if (optionCode >= kLongCodeBase) {
        name = "--" + std::string(kOptionTable[optionCode - kLongCodeBase].longName);
    } else if (optionCode != 0) {
        name = std::string("-") + static_cast<char>(optionCode);
    }
    // BSD's getopt_long (mingw-w64's) says ':' for a value given to an option
    // that takes none, which glibc's says '?' for.
    const bool takesValue = optionCode >= kLongCodeBase && kOptionTable[optionCode - kLongCodeBase].takesValue;
    if (code == ':' && (optionCode < kLongCodeBase || takesValue)) return name + " needs a value";
    if (optionCode >= kLongCodeBase) return name + " takes no value";
    if (optionCode != 0) return "unknown option '" + name + "' (see --help)";
    // A long option that is none of the table's, or the start of several.
    const std::string given = word.substr(0, word.find('='));
    std::string candidates;
    for (const OptionSpec &spec : kOptionTable) {
        if (given.size() > 2 && ("--" + std::string(spec.longName)).starts_with(given)) {
            candidates += (candidates.empty() ? "" : ", ") + ("--" + std::string(spec.longName));
        }
    }
    if (!candidates.empty()) return "option '" + given + "' is ambiguous: " + candidates;
    return "unknown option '" + given + "' (see --help)";
}

}  // namespace

bool ReportIsHtml(const std::string &option, const std::string &path) {
    if (path.empty()) throw UsageError(option + " needs a file name");
    if (path == "-") throw UsageError(option + " needs a file name, not -");
    const std::optional<ReportKind> kind = ReportKindOf(path);
    if (!kind) throw UsageError(ReportNameRefusal(option + " " + path, path));
    return *kind == ReportKind::kHtml;
}

std::string HelpText() { return std::string(kHelpText); }

Options ParseOptions(const std::vector<std::string> &arguments) {
    Options options;
    bool haveFrom = false, haveTo = false;
    std::vector<std::string> positional;

    // Leading '-': operands come back in their place; ':': a missing value
    // is told from an unknown option.
    std::string shortOptions = "-:";
    std::vector<option> longOptions;
    for (std::size_t i = 0; i < std::size(kOptionTable); ++i) {
        const OptionSpec &spec = kOptionTable[i];
        // The generated names are string literals, so NUL-terminated.
        longOptions.push_back({spec.longName.data(), spec.takesValue ? required_argument : no_argument,
                               nullptr, kLongCodeBase + static_cast<int>(i)});
        if (spec.shortName != 0) {
            shortOptions += spec.shortName;
            if (spec.takesValue) shortOptions += ':';
        }
    }
    longOptions.push_back({nullptr, 0, nullptr, 0});

    // getopt_long wants a writable argv behind the program's name. It keeps
    // its place in globals, so this runs on one thread at a time.
    std::vector<std::string> words{"tarvik-convert"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    for (std::string &word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(words.size());
    optind = 0;  // glibc: start afresh, as for a new argv
    opterr = 0;

    for (;;) {
        const int code = getopt_long(argc, argv.data(), shortOptions.c_str(), longOptions.data(), nullptr);
        if (code == -1) break;
        if (code == kOperand) {
            positional.emplace_back(optarg);
            continue;
        }
        if (code == '?' || code == ':') {
            const int reading = optind > 0 && optind <= argc ? optind - 1 : 0;
            throw UsageError(Refusal(code, optopt, words[static_cast<std::size_t>(reading)]));
        }
        const OptionSpec *spec = nullptr;
        std::string spelled;
        if (code >= kLongCodeBase) {
            spec = &kOptionTable[code - kLongCodeBase];
            spelled = "--" + std::string(spec->longName);
        } else {
            for (const OptionSpec &entry : kOptionTable) {
                if (entry.shortName == code) spec = &entry;
            }
            spelled = std::string("-") + static_cast<char>(code);
        }
        if (spec == nullptr) throw UsageError("unknown option '" + spelled + "' (see --help)");
        Apply(spec->id, spelled, spec->takesValue && optarg != nullptr ? optarg : "", options,
              haveFrom, haveTo);
    }
    // What follows "--".
    for (int i = optind; i < argc; ++i) positional.push_back(words[static_cast<std::size_t>(i)]);

    if (options.help || options.version) return options;

    if (!haveTo) throw UsageError("--to is needed (see --help)");
    // Without --from each file's record names the standard it is in.
    options.fromSetting.fromRecord = !haveFrom;
    // Said once, before any file is opened: the same for every file.
    if (const auto refusal = CodesRefusal(options.conversion, haveFrom)) throw UsageError(*refusal);
    if (positional.empty()) throw UsageError("no INPUT file given (- reads standard input)");
    options.inputs = positional;
    if (options.output.empty()) throw UsageError("-o needs a file name (- is standard output)");
    if (options.inPlace && options.outputGiven) {
        throw UsageError("--in-place and -o cannot be used together");
    }
    for (const std::string &input : options.inputs) {
        if (input == "-" && options.inPlace) {
            throw UsageError("--in-place needs a file, not standard input");
        }
        if (input == "-" && options.inputs.size() > 1) {
            throw UsageError("standard input (-) can only be the one INPUT");
        }
    }
    if (options.inputs.size() > 1) {
        if (!options.inPlace && !options.outputGiven) {
            throw UsageError("one INPUT file at a time unless -o names a directory or --in-place "
                             "is given; also got '" + options.inputs[1] + "'");
        }
        if (!options.plotPath.empty() || options.show || options.patch ||
            !options.reportPath.empty()) {
            throw UsageError("--plot, --show, --patch and --report take one INPUT file");
        }
    }
    return options;
}

}  // namespace tarvik_convert
