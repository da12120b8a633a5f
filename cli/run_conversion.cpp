#include "run_conversion.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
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
#include "hashed_streams.h"
#include "input_file.h"
#include "option_words.h"
#include "output_file.h"
#include "patch_views.h"
#include "platform.h"
#include "progress.h"
#include "report_facts.h"
#include "report_html.h"
#include "report_spool.h"
#include "report_time.h"

namespace tarvik_convert {
namespace {

// One input with the place its result goes. In place both paths are equal; an input of "-" is
// standard input.
struct Job {
    std::string input;
    std::string output;
};

bool IsDirectory(const std::string &path) {
    const auto status = platform::StatusOf(path);
    return status && status->type == platform::FileStatus::Type::kDirectory;
}

std::string FileName(const std::string &path) { return platform::Utf8(platform::PathOf(path).filename()); }

std::string JoinPath(const std::string &directory, const std::string &input) {
    return platform::Utf8(platform::PathOf(directory) / platform::PathOf(FileName(input)));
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
    // A name ending in a separator means a directory even when there is none yet.
    const bool intoDirectory =
        !options.inPlace && options.outputGiven &&
        (options.inputs.size() > 1 || platform::EndsInSeparator(options.output) ||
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
            const std::string name = FileName(input);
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
    // The inner call takes the conversion, not the options, so it picks another overload and does
    // not recurse.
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

// A file converted, its outputs ready to appear, held until its batch is
// committed (with the input, whose --in-place lock holds until then).
struct ReadyFile {
    std::size_t index = 0;
    std::unique_ptr<InputFile> input;
    std::unique_ptr<PendingOutput> output, plot, report;
    ConvertOutcome outcome;
};

std::unique_ptr<ReadyFile> ConvertFile(const Options &options, const Job &job, std::size_t index,
                                       Progress &progress, BlockPool &buffers) {
    auto ready = std::make_unique<ReadyFile>();
    ready->index = index;
    ready->input = std::make_unique<InputFile>(job.input);
    InputFile &input = *ready->input;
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

    ready->output = std::make_unique<PendingOutput>(job.output);
    PendingOutput &output = *ready->output;
    if (!options.inPlace) output.ForgetReplacedFile();
    std::optional<HtmlReport> pictures;
    std::optional<ReportSpool> rows;
    ViewingSeen viewing;
    if (!options.reportPath.empty()) {
        ready->report = std::make_unique<PendingOutput>(options.reportPath);
        if (options.htmlReport) {
            pictures.emplace(options.conversion, input.Name());
            settings.records = &*pictures;
        } else {
            rows.emplace(options.reportPath, platform::OpenSpoolStream());
            settings.report = &*rows;
            settings.records = &viewing;
        }
    }
    std::optional<HashedSource> hashed;
    if (ready->report) hashed.emplace(input);
    ready->outcome =
        ConvertStream(hashed ? static_cast<ByteSource &>(*hashed) : input, output, settings, input.Name());
    const ConvertOutcome &outcome = ready->outcome;
    if (pictures) {
        // The output is complete here, and the report is committed with it.
        const ReportFacts facts{input.Name(), output.Name(), hashed->Hex(), output.Sha256(), ReportTime()};
        pictures->Settle(outcome.conversion);
        ready->report->Write(pictures->Page(outcome.warnings, 1.0, facts));
    } else if (rows) {
        const ReportFacts facts{input.Name(), output.Name(), hashed->Hex(), output.Sha256(), ReportTime()};
        rows->CopyTo(CsvReportHeader(ReportFactFields(facts, outcome.conversion, viewing.Viewing())),
                     *ready->report);
    }

    // Everything is ready before anything appears.
    if (!options.plotPath.empty()) {
        ready->plot = std::make_unique<PendingOutput>(options.plotPath);
        ready->plot->Write(PlotPatchSvg(*outcome.patch, PatchTitle(*outcome.patch, outcome.conversion)));
    }
    // Only --in-place looks at the input again, and holds its lock until the commit.
    if (!options.inPlace) ready->input.reset();
    return ready;
}

// What a file's run says once its outputs are in place.
void ReportConverted(const Options &options, const ReadyFile &file, Progress &progress) {
    const ConvertOutcome &outcome = file.outcome;
    for (const std::string &warning : outcome.warnings) {
        progress.Message("tarvik-convert: warning: " + InWords(warning, Host::kProgram));
    }
    if (file.report) {
        for (const std::string &summary : outcome.summaries) {
            progress.Message("tarvik-convert: " + summary);
        }
    }
    if (options.show) {
        const std::string table =
            PatchTable(*outcome.patch, PatchTitle(*outcome.patch, outcome.conversion));
        if (file.output->ToStandardOutput()) {
            progress.Message(table.substr(0, table.size() - 1));
        } else {
            std::fputs(table.c_str(), stdout);  // its failure is found when main() closes it
        }
    }
}

// How many small files a job holds before committing them together: their
// syncs shared, as the fsync of each would cost a cache flush of the disk
// each. Within the signal handler's room for every job's pending outputs,
// and within half the descriptors this process may open.
std::size_t BatchFiles(const Options &options) {
    const std::size_t held = 1 + (options.reportPath.empty() ? 0 : 1) + (options.plotPath.empty() ? 0 : 1) +
                             (options.inPlace ? 1 : 0);  // the input, kept for its lock
    const std::size_t jobs = static_cast<std::size_t>(options.jobs);
    std::size_t room = kMaxPendingOutputs;
    if (const auto limit = platform::OpenFileLimit()) room = std::min<std::size_t>(room, *limit / 2);
    return std::clamp<std::size_t>(room / (held * jobs), 1, 32);
}

// A file past this is committed on its own: its own writing costs far more
// than a flush, and the batch would hold the bytes of many in the page cache.
constexpr std::uint64_t kBatchedBytes = std::uint64_t{1} << 20;

bool Small(const ReadyFile &file) {
    std::uint64_t bytes = file.output->Size();
    if (file.report) bytes += file.report->Size();
    if (file.plot) bytes += file.plot->Size();
    return bytes <= kBatchedBytes;
}

}  // namespace

int RunConversions(const Options &options) {
    const std::vector<Job> jobs = PlanJobs(options);
    std::vector<std::optional<std::uint64_t>> sizes;
    sizes.reserve(jobs.size());
    for (const Job &job : jobs) sizes.push_back(RegularFileSize(job.input));
    Progress progress(!options.quiet && platform::StandardErrorIsTerminal(), std::move(sizes));

    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::atomic<bool> misused{false};  // a file that needs --from
    // A file that fails is reported in its turn among those held before it.
    struct Done {
        std::size_t index;
        std::unique_ptr<ReadyFile> ready;  // or the failure
        std::string failure;
        bool misused = false;
    };
    const std::size_t batchFiles = BatchFiles(options);
    const auto report = [&](std::vector<Done> &done) {
        std::vector<OutputGroup> groups;
        std::vector<std::size_t> groupOf(done.size(), done.size());
        for (std::size_t d = 0; d < done.size(); ++d) {
            ReadyFile *ready = done[d].ready.get();
            if (ready == nullptr) continue;
            groupOf[d] = groups.size();
            std::function<void()> unchanged;
            if (options.inPlace) unchanged = [ready] { ready->input->CheckUnchanged(); };
            groups.push_back({{ready->output.get(), ready->plot.get(), ready->report.get()}, unchanged});
        }
        std::vector<std::optional<DataError>> failures;
        std::string broken;
        try {
            failures = CommitOutputGroups(groups);
        } catch (const std::bad_alloc &) {
            broken = "out of memory, nothing written (fewer --threads or -j need less)";
        } catch (const std::exception &error) {
            broken = std::string("internal error, nothing written: ") + error.what();
        }
        for (std::size_t d = 0; d < done.size(); ++d) {
            Done &file = done[d];
            bool converted = false;
            if (file.ready == nullptr) {
                progress.Message("tarvik-convert: " + file.failure);
                (file.misused ? misused : failed) = true;
            } else if (!broken.empty()) {
                progress.Message("tarvik-convert: " + jobs[file.index].input + ": " + broken);
                failed = true;
            } else if (const auto &failure = failures[groupOf[d]]) {
                progress.Message(std::string("tarvik-convert: ") + failure->what());
                failed = true;
            } else {
                ReportConverted(options, *file.ready, progress);
                converted = true;
            }
            file.ready.reset();  // the input and the outputs closed before the next batch
            progress.FileDone(file.index, converted);
        }
        done.clear();
    };
    const auto work = [&] {
        BlockPool buffers;  // this thread's files, one after another
        std::vector<Done> done;
        for (std::size_t i = next++; i < jobs.size(); i = next++) {
            Done file{i, nullptr, {}, false};
            try {
                file.ready = ConvertFile(options, jobs[i], i, progress, buffers);
            } catch (const DataError &error) {
                file.failure = error.what();
            } catch (const StandardNeeded &error) {
                file.failure = error.what();
                file.misused = true;
            } catch (const std::bad_alloc &) {
                file.failure = jobs[i].input + ": out of memory, nothing written (fewer --threads or -j need less)";
            } catch (const std::exception &error) {
                file.failure = std::string("internal error, nothing written: ") + error.what();
            }
            const bool alone = file.ready != nullptr && !Small(*file.ready);
            if (alone && !done.empty()) report(done);
            done.push_back(std::move(file));
            if (alone || done.size() >= batchFiles) report(done);
        }
        if (!done.empty()) report(done);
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
