#include "options.h"

#include <charconv>
#include <limits>

#include "errors.h"

namespace tarvik_convert {
namespace {

constexpr int kMaxJobs = 128;

std::int32_t ParseCode(const std::string &option, const std::string &value) {
    std::int32_t code = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), code);
    if (value.empty() || error != std::errc() || end != value.data() + value.size()) {
        throw UsageError(option + " needs a whole number, not '" + value + "'");
    }
    return code;
}

RangeRequest ParseRange(const std::string &value) {
    RangeRequest request;
    if (value == "widest") {
        request.kind = RangeRequest::Kind::kWidest;
        return request;
    }
    for (const SupportedRange &range : kSupportedRanges) {
        const std::string text = std::to_string(range.first) + "-" + std::to_string(range.last);
        if (value == text || value == text + "nm" || value == text + " nm") {
            request.kind = RangeRequest::Kind::kExplicit;
            request.range = range;
            return request;
        }
    }
    throw UsageError("--range takes 400-700, 380-730, 360-750 or widest, not '" + value + "'");
}

InputFormat ParseFormat(const std::string &value) {
    if (value == "cgats" || value == "it8") return InputFormat::kCgats;
    if (value == "csv") return InputFormat::kCsv;
    if (value == "tsv") return InputFormat::kTsv;
    throw UsageError("--format takes cgats, csv or tsv, not '" + value + "'");
}

}  // namespace

std::string HelpText() {
    return R"(Usage: tarvik-convert --from A --to B [--condition C] [options] INPUT [-o OUTPUT]
       tarvik-convert --from A --to B [options] FILE... -o DIRECTORY
       tarvik-convert --from A --to B [options] --in-place FILE...

Converts the spectral curves in a measurement file from calibration standard A
to standard B and writes the file again in the same format, with every other
keyword, field and value kept as it was.

  --from A           standard the file was measured under (0, 1 or 2)
  --to B             standard to express it in; equal codes copy the values
  --condition C      measurement condition, 0 (default) or 1
  INPUT              CGATS.17 / IT8 file, or CSV or TSV with a header row;
                     - reads standard input
  -o, --output FILE  where to write; - (the default) is standard output. With
                     several FILEs (or when FILE is a directory's name) it is
                     a directory, and each output keeps its input's name
  --in-place         replace each FILE with its converted file
  -j, --jobs N       convert N files at once (default 1)
  --threads N        threads converting the rows of one file (default: the
                     cores there are, shared among the jobs, at most 8)
  -q, --quiet        no progress line (shown on a terminal for work that
                     takes longer than a second)
  --range R          convert only the supported range R inside a file whose
                     bands reach further (400-700, 380-730, 360-750, or
                     widest); the other bands are carried through unchanged
  --format F         read INPUT as cgats, csv or tsv instead of guessing
  --illuminant NAME  the illuminant of the file's colorimetry when it does not
                     say (A, C, D50, D55, D65, D75, F2, F7, F11; default D50)
  --observer 2|10    the standard observer, likewise (default 2)
  --spectral-scale 1|100
                     the spectra are fractions (1) or percent (100), when the
                     file does not say; otherwise any value above 2 means percent
  --keep-colorimetry carry colorimetric fields through unchanged instead of
                     recomputing them (they no longer match the spectra)
  --report FILE.csv  one row per patch: how far the conversion moved its
                     colour (DE76, DE2000); a summary goes to standard error
  --plot FILE.svg    draw one patch before and after the conversion
  --patch ID         the patch to plot or show (SAMPLE_ID, or data row
                     number); the first by default
  --show             print that patch's values before and after (to standard
                     output when the file goes elsewhere, else standard error)
  -h, --help         this text
  --version          the version

Spectral fields are found by the wavelength in their names: SPECTRAL_NM380,
SPECTRAL_NM_380, SPECTRAL_380, SPEC_380 or nm380 in CGATS, and 380, 380nm or
nm380 in a CSV header, in any case and any order. They must form 400-700,
380-730 or 360-750 nm on the 10 nm grid (31, 36 or 40 bands). Percent and
fraction values both work: the conversion is linear.

Converted values are written in the shortest form that reads back as the same
number. Colorimetric fields (XYZ, xyY, CIELAB, CIELCh) are recomputed from the
converted spectra, in each value's own number of decimals, once the file's
own values are found to agree with its spectra; a file whose values do not
agree, or that has fields that cannot be recomputed (densities, deviations),
is refused unless --keep-colorimetry is given. Nothing else in the file
changes, comment lines included; the conversion is recorded in a
TARVIK_CONVERSION keyword (CGATS) or a last TARVIK_CONVERSION column (CSV,
TSV). The output appears only when it is complete; on any error nothing is
written and the input is untouched. With several files each one stands alone:
a bad file is reported and the others are still converted.

Exit status: 0 done, 1 bad data or a conversion that is not offered (in any
file), 2 wrong use.
)";
}

Options ParseOptions(const std::vector<std::string> &arguments) {
    Options options;
    bool haveFrom = false, haveTo = false;
    std::vector<std::string> positional;
    bool optionsEnded = false;

    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string argument = arguments[i];
        if (optionsEnded || argument == "-" || argument.empty() || argument[0] != '-') {
            positional.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        std::string value;
        bool inlineValue = false;
        if (const auto equals = argument.find('=');
            argument.rfind("--", 0) == 0 && equals != std::string::npos) {
            value = argument.substr(equals + 1);
            argument.resize(equals);
            inlineValue = true;
        }
        const auto takeValue = [&]() -> std::string {
            if (inlineValue) return value;
            if (i + 1 >= arguments.size()) throw UsageError(argument + " needs a value");
            return arguments[++i];
        };
        const auto noValue = [&] {
            if (inlineValue) throw UsageError(argument + " takes no value");
        };

        if (argument == "-h" || argument == "--help") {
            noValue();
            options.help = true;
        } else if (argument == "--version") {
            noValue();
            options.version = true;
        } else if (argument == "--from") {
            options.conversion.from = ParseCode(argument, takeValue());
            haveFrom = true;
        } else if (argument == "--to") {
            options.conversion.to = ParseCode(argument, takeValue());
            haveTo = true;
        } else if (argument == "--condition") {
            options.conversion.condition = ParseCode(argument, takeValue());
        } else if (argument == "-o" || argument == "--output") {
            options.output = takeValue();
            options.outputGiven = true;
        } else if (argument == "-j" || argument == "--jobs") {
            const std::int32_t jobs = ParseCode(argument, takeValue());
            if (jobs < 1 || jobs > kMaxJobs) {
                throw UsageError(argument + " takes a number of files from 1 to " +
                                 std::to_string(kMaxJobs));
            }
            options.jobs = jobs;
        } else if (argument == "--threads") {
            const std::int32_t threads = ParseCode(argument, takeValue());
            if (threads < 1 || threads > kMaxJobs) {
                throw UsageError("--threads takes a number from 1 to " + std::to_string(kMaxJobs));
            }
            options.threads = threads;
        } else if (argument == "-q" || argument == "--quiet") {
            noValue();
            options.quiet = true;
        } else if (argument == "--in-place") {
            noValue();
            options.inPlace = true;
        } else if (argument == "--range") {
            options.range = ParseRange(takeValue());
        } else if (argument == "--format") {
            options.format = ParseFormat(takeValue());
        } else if (argument == "--plot") {
            options.plotPath = takeValue();
            if (options.plotPath.empty()) throw UsageError("--plot needs a file name");
        } else if (argument == "--report") {
            options.reportPath = takeValue();
            if (options.reportPath.empty()) throw UsageError("--report needs a file name");
        } else if (argument == "--illuminant") {
            const std::string name = takeValue();
            options.colorimetry.illuminant = ParseIlluminant(name);
            if (!options.colorimetry.illuminant) {
                throw UsageError("--illuminant takes " + IlluminantNamesText() + ", not '" + name + "'");
            }
        } else if (argument == "--observer") {
            const std::string name = takeValue();
            options.colorimetry.observer = ParseObserver(name);
            if (!options.colorimetry.observer) {
                throw UsageError("--observer takes 2 or 10, not '" + name + "'");
            }
        } else if (argument == "--spectral-scale") {
            const std::string value = takeValue();
            if (value != "1" && value != "100") {
                throw UsageError("--spectral-scale takes 1 (fractions) or 100 (percent), not '" +
                                 value + "'");
            }
            options.colorimetry.spectralScale = value == "1" ? 1.0 : 100.0;
        } else if (argument == "--keep-colorimetry") {
            noValue();
            options.colorimetry.keep = true;
        } else if (argument == "--patch") {
            options.patch = takeValue();
        } else if (argument == "--show") {
            noValue();
            options.show = true;
        } else {
            throw UsageError("unknown option '" + argument + "' (see --help)");
        }
    }
    if (options.help || options.version) return options;

    if (!haveFrom || !haveTo) throw UsageError("--from and --to are both needed (see --help)");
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
