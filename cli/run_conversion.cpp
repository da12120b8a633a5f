#include "run_conversion.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "convert_stream.h"
#include "errors.h"
#include "input_file.h"
#include "output_file.h"
#include "patch_views.h"
#include "progress.h"
#include "report_html.h"
#include "report_time.h"
#include "sha256.h"

namespace tarvik_convert {
namespace {

struct Job {
    std::string input;
    std::string output;
};

bool IsDirectory(const std::string &path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

std::string JoinPath(const std::string &directory, const std::string &input) {
    return (std::filesystem::path(directory) / std::filesystem::path(input).filename()).string();
}

void CheckJob(const Options &options, const Job &job) {
    if (!options.inPlace && job.input != "-" && job.output != "-" &&
        (job.input == job.output || SameFile(job.input, job.output))) {
        throw UsageError("the output " + job.output +
                         " is the input file; give --in-place to replace it");
    }
    // "-" as an output is standard output, which /dev/stdout names too.
    const std::string output = job.output == "-" ? "/dev/stdout" : job.output;
    if (!options.reportPath.empty()) {
        for (const std::string &other : {job.input, output, options.plotPath}) {
            if (options.reportPath == other || SameFile(options.reportPath, other)) {
                throw UsageError("the report " + options.reportPath +
                                 " would overwrite the input, the output or the plot");
            }
        }
    }
    if (!options.plotPath.empty()) {
        if (options.plotPath == "-") throw UsageError("--plot needs a file name, not -");
        if (options.plotPath == job.input || SameFile(options.plotPath, job.input)) {
            throw UsageError("the plot " + options.plotPath + " would overwrite the input file");
        }
        if (options.plotPath == job.output || SameFile(options.plotPath, output)) {
            throw UsageError("the plot and the output are the same file, " + options.plotPath);
        }
    }
}

std::vector<Job> PlanJobs(const Options &options) {
    std::vector<Job> jobs;
    // A name ending in '/' means a directory even when there is none yet.
    const bool intoDirectory =
        !options.inPlace && options.outputGiven &&
        (options.inputs.size() > 1 || options.output.back() == '/' ||
         (options.output != "-" && IsDirectory(options.output)));
    if (intoDirectory && !IsDirectory(options.output)) {
        throw UsageError("-o " + options.output +
                         " must be an existing directory to write into");
    }
    std::set<std::string> names;
    for (const std::string &input : options.inputs) {
        Job job{input, options.inPlace ? input : options.output};
        if (intoDirectory) {
            if (input == "-") throw UsageError("standard input has no name to keep in " + options.output);
            job.output = JoinPath(options.output, input);
            const std::string name = std::filesystem::path(input).filename().string();
            if (!names.insert(name).second) {
                throw UsageError("two inputs are called " + name + "; their outputs in " +
                                 options.output + " would collide");
            }
        }
        if (options.inPlace) {
            for (const Job &earlier : jobs) {
                if (earlier.input == input || SameFile(earlier.input, input)) {
                    throw UsageError(input + " is given twice");
                }
            }
        }
        CheckJob(options, job);
        jobs.push_back(job);
    }
    return jobs;
}

// Whether an input may be read more than once (--from left out reads a
// file's start first): a pipe is then kept as it is read.
bool MayReadAgain(const Options &options) {
    return options.fromSetting.fromRecord || MayReadAgain(options.conversion);
}

// Spare cores go to the rows of each file; a file's rows gain little past
// eight threads, where writing the output in order takes over.
int RowThreads(const Options &options) {
    if (options.threads > 0) return options.threads;
    // Once: it reads /sys, and a run may convert thousands of small files.
    static const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    return std::clamp(cores / options.jobs, 1, 8);
}

// The input as the conversion reads it, hashed on the way: a rewind starts
// the hash again, since the reading that ends is the one converted.
class HashedSource final : public ByteSource {
public:
    explicit HashedSource(ByteSource &source) : source_(source) {}
    std::size_t Read(char *into, std::size_t capacity) override {
        const std::size_t got = source_.Read(into, capacity);
        hash_.Update({into, got});
        return got;
    }
    bool Rewind() override {
        if (!source_.Rewind()) return false;
        hash_.Reset();
        return true;
    }
    std::optional<std::uint64_t> SizeHint() const override { return source_.SizeHint(); }
    // Reads what the conversion left unread (nothing, when it read to the end).
    std::string Hex() {
        std::vector<char> rest(1 << 16);
        while (Read(rest.data(), rest.size()) > 0) {
        }
        return hash_.Hex();
    }

private:
    ByteSource &source_;
    Sha256 hash_;
};

void ConvertFile(const Options &options, const Job &job, std::size_t index, Progress &progress,
                 BlockPool &buffers) {
    InputFile input(job.input);
    if (options.inPlace) {
        input.LockForReplacing([&] {
            progress.Message("tarvik-convert: " + input.Name() +
                             ": waiting for another program that holds its lock");
        });
    }
    input.CountInto(&progress.Position(index), &progress.BytesRead());
    if (MayReadAgain(options)) input.SpoolIfUnseekable();
    ConvertSettings settings;
    static_cast<FileOptions &>(settings) = options;
    settings.conversion = options.conversion;
    settings.fromSetting = options.fromSetting;
    settings.wantPatch = options.show || !options.plotPath.empty();
    settings.threads = RowThreads(options);
    settings.buffers = &buffers;
    settings.passBegins = [&progress, index](ReadingPass pass) {
        progress.Begin(index, pass == ReadingPass::kChecking ? Progress::Stage::kChecking
                                                             : Progress::Stage::kConverting);
    };

    PendingOutput output(job.output);
    if (!options.inPlace) output.ForgetReplacedFile();
    std::optional<PendingOutput> report;
    std::optional<HtmlReport> pictures;
    if (!options.reportPath.empty()) {
        report.emplace(options.reportPath);
        if (options.htmlReport) {
            pictures.emplace(options.conversion, input.Name());
            settings.records = &*pictures;
        } else {
            settings.report = &*report;
        }
    }
    std::optional<HashedSource> hashed;
    if (pictures) hashed.emplace(input);
    const ConvertOutcome outcome =
        ConvertStream(hashed ? static_cast<ByteSource &>(*hashed) : input, output, settings, input.Name());
    if (pictures) {
        // The output is complete here, and the report is committed with it.
        const ReportFacts facts{input.Name(), output.Name(), hashed->Hex(), output.Sha256(), ReportTime()};
        report->Write(pictures->Page(outcome.warnings, 1.0, facts));
    }

    // Everything is ready before anything appears.
    std::optional<PendingOutput> plot;
    if (!options.plotPath.empty()) {
        plot.emplace(options.plotPath);
        plot->Write(PlotPatchSvg(*outcome.patch, PatchTitle(*outcome.patch, outcome.conversion)));
    }
    const auto unchanged = [&input, &options] {
        if (options.inPlace) input.CheckUnchanged();
    };
    CommitOutputs({&output, plot ? &*plot : nullptr, report ? &*report : nullptr}, unchanged);

    for (const std::string &warning : outcome.warnings) {
        progress.Message("tarvik-convert: warning: " + warning);
    }
    if (report) {
        for (const std::string &summary : outcome.summaries) {
            progress.Message("tarvik-convert: " + summary);
        }
    }
    if (options.show) {
        const std::string table =
            PatchTable(*outcome.patch, PatchTitle(*outcome.patch, outcome.conversion));
        if (output.ToStandardOutput()) {
            progress.Message(table.substr(0, table.size() - 1));
        } else {
            std::fputs(table.c_str(), stdout);  // its failure is found when main() closes it
        }
    }
}

}  // namespace

int RunConversions(const Options &options) {
    const std::vector<Job> jobs = PlanJobs(options);
    std::vector<std::optional<std::uint64_t>> sizes;
    sizes.reserve(jobs.size());
    for (const Job &job : jobs) sizes.push_back(RegularFileSize(job.input));
    Progress progress(!options.quiet && isatty(STDERR_FILENO) == 1, std::move(sizes));

    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::atomic<bool> misused{false};  // a file that needs --from
    const auto work = [&] {
        BlockPool buffers;  // this thread's files, one after another
        for (std::size_t i = next++; i < jobs.size(); i = next++) {
            bool converted = false;
            try {
                ConvertFile(options, jobs[i], i, progress, buffers);
                converted = true;
            } catch (const DataError &error) {
                progress.Message(std::string("tarvik-convert: ") + error.what());
                failed = true;
            } catch (const StandardNeeded &error) {
                progress.Message(std::string("tarvik-convert: ") + error.what());
                misused = true;
            } catch (const std::bad_alloc &) {
                progress.Message("tarvik-convert: " + jobs[i].input +
                                 ": out of memory, nothing written (fewer --threads or -j need less)");
                failed = true;
            } catch (const std::exception &error) {
                progress.Message(std::string("tarvik-convert: internal error, nothing written: ") +
                                 error.what());
                failed = true;
            }
            progress.FileDone(i, converted);
        }
    };
    const std::size_t threads = std::min<std::size_t>(static_cast<std::size_t>(options.jobs), jobs.size());
    std::vector<std::thread> pool;
    pool.reserve(threads);
    for (std::size_t t = 1; t < threads; ++t) {
        try {
            pool.emplace_back(work);
        } catch (const std::system_error &error) {
            // The files go to the jobs that did start; each converts the same.
            progress.Message("tarvik-convert: warning: only " + std::to_string(t) + " of " +
                             std::to_string(threads) + " jobs could be started (" + error.what() +
                             "): the files are converted by those");
            break;
        }
    }
    work();
    for (std::thread &thread : pool) thread.join();
    return misused ? 2 : failed ? 1 : 0;
}

}  // namespace tarvik_convert
