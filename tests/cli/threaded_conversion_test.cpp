// Conversions on several threads must give exactly what one thread gives, on
// files of many chunks with colorimetry, where each chunk's check is made on
// a worker while the reading thread merges the earlier ones (the TSan and
// ASan builds run these). And threads start only as the rows need them.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <system_error>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "chunk_pipeline.h"
#include "colour_values.h"
#include "convert_stream.h"
#include "errors.h"
#include "report_html.h"
#include "tristimulus_weights.h"

namespace tarvik_convert {
namespace {

constexpr int kFirstNm = 380, kBands = 36;

std::string Number(const char *format, double value) {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Smooth, distinct curves with their CIELAB (D50/2) to two decimals; `shiftL`
// adds to L* of the given data rows (1-based) so that they disagree.
std::string LabFile(bool cgats, int rows, const std::vector<std::pair<int, double>> &shiftL = {}) {
    const TristimulusWeights weights(Illuminant::kD50, Observer::k2, kFirstNm, kBands);
    const char separator = cgats ? ' ' : ',';
    std::string header = cgats ? "SAMPLE_ID LAB_L LAB_A LAB_B" : "patch,L*,a*,b*";
    for (int b = 0; b < kBands; ++b) {
        header += std::string(1, separator) + (cgats ? "SPECTRAL_NM" : "nm") +
                  std::to_string(kFirstNm + 10 * b);
    }
    std::string text;
    if (cgats) {
        text = "CGATS.17\nNUMBER_OF_FIELDS " + std::to_string(4 + kBands) +
               "\nBEGIN_DATA_FORMAT\n" + header + "\nEND_DATA_FORMAT\nNUMBER_OF_SETS " +
               std::to_string(rows) + "\nBEGIN_DATA\n";
    } else {
        text = header + "\n";
    }
    std::vector<double> curve(kBands);
    for (int r = 1; r <= rows; ++r) {
        std::string values;
        for (int b = 0; b < kBands; ++b) {
            const double value = 0.1 + 0.8 * ((r * 7 + b * (r % 5 + 1)) % 97) / 97.0;
            values += separator + Number("%.4f", value);
            curve[b] = std::stod(Number("%.4f", value));
        }
        cmsCIELab lab = ColourFromXyz(weights.Xyz(curve), weights.White()).lab;
        for (const auto &[row, shift] : shiftL) {
            if (row == r) lab.L += shift;
        }
        text += "P" + std::to_string(r) + separator + Number("%.2f", lab.L) + separator +
                Number("%.2f", lab.a) + separator + Number("%.2f", lab.b) + values + "\n";
    }
    if (cgats) text += "END_DATA\n";
    return text;
}

struct Result {
    std::string output, report, error;
    ConvertOutcome outcome;
};

// Takes bytes at a place, as a file does: the pieces of a large output come
// from several threads in any order, each at the place claimed for it in order.
class PlacedSink final : public ByteSink {
public:
    void Write(std::string_view bytes) override {
        Place(end_, bytes);
        end_ += bytes.size();
    }
    std::int64_t Claim(std::size_t size) override {
        const std::uint64_t at = end_;
        end_ += size;
        ++claims;
        return static_cast<std::int64_t>(at);
    }
    void WriteAt(std::uint64_t at, std::string_view bytes) override { Place(at, bytes); }
    bool Restart() override {
        pieces_.clear();
        end_ = 0;
        return true;
    }
    // The pieces end to end; a gap or an overlap shows as a mark.
    std::string Text() const {
        std::string text;
        for (const auto &[at, piece] : pieces_) {
            if (at != text.size()) text += "<misplaced>";
            text += piece;
        }
        if (text.size() != end_) text += "<short>";
        return text;
    }
    int claims = 0;

private:
    void Place(std::uint64_t at, std::string_view bytes) {
        if (bytes.empty()) return;
        std::lock_guard<std::mutex> lock(mutex_);
        pieces_[at] = std::string(bytes);
    }
    std::mutex mutex_;
    std::map<std::uint64_t, std::string> pieces_;
    std::uint64_t end_ = 0;
};

// Converted into a PlacedSink: the output and how many places were claimed.
std::pair<std::string, int> ConvertedInPlaces(const std::string &input, int threads,
                                              std::size_t chunkBytes) {
    ConvertSettings settings;
    settings.conversion = {1, 2, 0};
    settings.threads = threads;
    settings.chunkBytes = chunkBytes;
    MemorySource source(input);
    PlacedSink sink;
    ConvertStream(source, sink, settings, "in.txt");
    return {sink.Text(), sink.claims};
}

Result Converted(const std::string &input, int threads, std::size_t chunkBytes, bool withReport = true) {
    ConvertSettings settings;
    settings.conversion = {1, 2, 0};
    settings.threads = threads;
    settings.chunkBytes = chunkBytes;
    StringSink report;
    if (withReport) settings.report = &report;
    Result result;
    try {
        result.output = ConvertBuffer(input, settings, "in.txt", &result.outcome);
    } catch (const DataError &refused) {
        result.error = refused.what();
    }
    result.report = report.text;
    return result;
}

struct FileCase {
    const char *name;
    bool cgats;
    int rows;
    std::size_t chunkBytes;
};
// Small chunks give dozens of them; the default chunk size needs a file of
// several hundred kilobytes to be cut at all.
const FileCase kFiles[] = {
    {"csv, 4 KiB chunks", false, 700, 4096},
    {"cgats, 4 KiB chunks", true, 700, 4096},
    {"csv, default chunks", false, 3500, ConvertSettings{}.chunkBytes},
    {"cgats, default chunks", true, 3500, ConvertSettings{}.chunkBytes},
};

TEST(ThreadedConversion, ManyChunksWithColorimetryConvertAsOneThreadDoes) {
    for (const FileCase &file : kFiles) {
        const std::string input = LabFile(file.cgats, file.rows);
        ASSERT_GT(input.size(), 3 * file.chunkBytes) << file.name;
        const Result one = Converted(input, 1, file.chunkBytes);
        ASSERT_EQ(one.error, "") << file.name;
        ASSERT_EQ(one.outcome.rows, static_cast<std::uint64_t>(file.rows));
        ASSERT_EQ(one.outcome.summaries.size(), 1u) << file.name;
        for (int threads : {2, 4, 8}) {
            SCOPED_TRACE(std::string(file.name) + ", threads " + std::to_string(threads));
            const Result many = Converted(input, threads, file.chunkBytes);
            EXPECT_EQ(many.error, "");
            EXPECT_TRUE(many.output == one.output);
            EXPECT_TRUE(many.report == one.report);
            EXPECT_EQ(many.outcome.warnings, one.outcome.warnings);
            EXPECT_EQ(many.outcome.summaries, one.outcome.summaries);
            // Chunk outputs large enough (not those of 4 KiB chunks) are
            // written at their places, in any order; 8 threads mix them most.
            if (file.chunkBytes == ConvertSettings{}.chunkBytes && threads == 8) {
                const auto [placed, claims] = ConvertedInPlaces(input, threads, file.chunkBytes);
                EXPECT_TRUE(placed == one.output);
                EXPECT_GT(claims, 3);
            }
        }
    }
}

// The merged check names the first of the worst patches, wherever the chunks
// fell: rows 420 and 905 have the same curve, so the same error.
TEST(ThreadedConversion, RefusalNamesTheSameWorstPatchOnEveryThreadCount) {
    for (const bool cgats : {false, true}) {
        const std::string input = LabFile(cgats, 1000, {{30, 3}, {420, 6}, {905, 6}});
        const Result one = Converted(input, 1, 4096);
        ASSERT_NE(one.error.find("patch P420"), std::string::npos) << one.error;
        for (int threads : {2, 4, 8}) {
            EXPECT_EQ(Converted(input, threads, 4096).error, one.error)
                << (cgats ? "cgats" : "csv") << ", threads " << threads;
        }
    }
}

std::string Replaced(std::string text, const std::string &from, const std::string &to) {
    const std::size_t at = text.find(from);
    if (at == std::string::npos) ADD_FAILURE() << "no " << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// Chunks larger than a line are cut as blocks, and their rows counted by the
// workers; chunks smaller than any line go line by line on the reading
// thread. Both must give the same bytes, report, row count and errors (whose
// row and line numbers come from the counts), with blank and comment lines
// between records, a record that only looks like END_DATA and a quoted CSV
// record over two lines among them.
TEST(ThreadedConversion, BlocksCutAtLineEndsConvertAsLinesReadOneByOne) {
    struct Case {
        const char *name;
        bool cgats;
        std::vector<std::pair<std::string, std::string>> edits;
        std::vector<std::pair<int, double>> shiftL;
    };
    const std::vector<std::pair<std::string, std::string>> csvLines = {
        {"\nP50,", "\n\"P\n50\","}, {"\nP60,", "\n\n \t\nP60,"}, {"\nP400,", "\n\nP400,"}};
    const std::vector<std::pair<std::string, std::string>> cgatsLines = {
        {"\nP50 ", "\nend_data_50 "}, {"\nP60 ", "\n\n# END_DATA here is a comment\nP60 "},
        {"\nP400 ", "\n  \t\nP400 "}};
    const auto with = [](std::vector<std::pair<std::string, std::string>> edits,
                         std::pair<std::string, std::string> more) {
        edits.push_back(std::move(more));
        return edits;
    };
    const Case cases[] = {
        {"csv", false, csvLines, {}},
        {"cgats", true, cgatsLines, {}},
        {"csv, a field too many", false, with(csvLines, {"\nP600,", "\nP600,1,"}), {}},
        {"cgats, a value too many", true, with(cgatsLines, {"\nP600 ", "\nP600 1 "}), {}},
        {"cgats without END_DATA", true, with(cgatsLines, {"END_DATA\n", ""}), {}},
        {"cgats, NUMBER_OF_SETS wrong", true,
         with(cgatsLines, {"NUMBER_OF_SETS 700", "NUMBER_OF_SETS 699"}), {}},
        {"csv, a patch disagrees", false, csvLines, {{420, 6}}},
        {"cgats, a patch disagrees", true, cgatsLines, {{420, 6}}},
    };
    for (const Case &c : cases) {
        std::string input = LabFile(c.cgats, 700, c.shiftL);
        for (const auto &[from, to] : c.edits) input = Replaced(input, from, to);
        const Result lines = Converted(input, 1, 16);
        for (int threads : {1, 4}) {
            SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
            const Result blocks = Converted(input, threads, 4096);
            EXPECT_EQ(blocks.error, lines.error);
            EXPECT_TRUE(blocks.output == lines.output);
            EXPECT_TRUE(blocks.report == lines.report);
            EXPECT_EQ(blocks.outcome.rows, lines.outcome.rows);
            EXPECT_EQ(blocks.outcome.warnings, lines.outcome.warnings);
            EXPECT_EQ(blocks.outcome.summaries, lines.outcome.summaries);
        }
        if (c.shiftL.empty() && c.edits.size() == 3) {
            EXPECT_EQ(lines.error, "") << c.name;
            EXPECT_EQ(lines.outcome.rows, 700u) << c.name;
        } else {
            EXPECT_NE(lines.error, "") << c.name;
        }
    }
}

// A fault found by the reading thread (a binary byte) and one found by a
// worker (a short row): the first in the file is reported, whatever the
// threads and however the chunks fall. The binary bytes lie past the first
// megabyte, which format detection reads (and refuses) before any row.
TEST(ThreadedConversion, TheFirstFaultInTheFileIsReportedOnEveryThreadCount) {
    struct Case {
        const char *name;
        int shortRow;   // 0: none
        int binaryRow;  // its line holds a control byte; 0: none
        const char *expected;
    };
    const Case cases[] = {
        {"a short row long before a binary byte", 400, 8500, "data row 400"},
        {"a short row just before a binary byte", 8400, 8401, "data row 8400"},
        {"a short row in the same chunk as a binary byte, before it", 8400, 8403, "data row 8400"},
        {"a binary byte before a short row", 8600, 8500, "binary file"},
        {"a binary byte alone", 0, 8500, "binary file"},
    };
    for (const bool cgats : {false, true}) {
        const std::string clean = LabFile(cgats, 9000);
        for (const Case &c : cases) {
            std::string input = clean;
            const auto rowAt = [&](int row) {
                return input.find(std::string("\nP") + std::to_string(row) + (cgats ? " " : ","));
            };
            if (c.binaryRow > 0) {
                const std::size_t at = rowAt(c.binaryRow);
                ASSERT_GT(at, std::size_t{1} << 21) << "inside the detection window";
                input[at + 3] = '\x01';
            }
            if (c.shortRow > 0) {
                const std::size_t at = rowAt(c.shortRow);
                const std::size_t end = input.find('\n', at + 1);
                const std::size_t last = input.find_last_of(cgats ? ' ' : ',', end);
                input.erase(last, end - last);
            }
            for (const std::size_t chunkBytes : {std::size_t{4096}, ConvertSettings{}.chunkBytes}) {
                for (int threads : {1, 2, 4, 8}) {
                    SCOPED_TRACE(std::string(c.name) + (cgats ? ", cgats" : ", csv") + ", chunks of " +
                                 std::to_string(chunkBytes) + ", threads " + std::to_string(threads));
                    const Result result = Converted(input, threads, chunkBytes);
                    EXPECT_NE(result.error.find(c.expected), std::string::npos) << result.error;
                }
            }
        }
    }
}

// Spectra alone, in tables of `rows` rows: converted in one reading, with
// no check before (unless a report asks for one).
std::string SpectralTables(int tables, int rows) {
    std::string fields = "SAMPLE_ID";
    for (int b = 0; b < kBands; ++b) fields += " SPECTRAL_NM" + std::to_string(kFirstNm + 10 * b);
    std::string text = "CGATS.17\n";
    for (int t = 1; t <= tables; ++t) {
        text += "NUMBER_OF_FIELDS " + std::to_string(kBands + 1) + "\nBEGIN_DATA_FORMAT\n" + fields +
                "\nEND_DATA_FORMAT\nNUMBER_OF_SETS " + std::to_string(rows) + "\nBEGIN_DATA\n";
        for (int r = 1; r <= rows; ++r) {
            text += 'T';  // appended piece by piece: GCC 12 sees a false overlap in "T" + ...
            text += std::to_string(t);
            text += '_';
            text += std::to_string(r);
            for (int b = 0; b < kBands; ++b) text += Number(" %.4f", 0.1 + 0.8 * ((r * 7 + b) % 97) / 97.0);
            text += "\n";
        }
        text += "END_DATA\n";
    }
    return text;
}

// A file of spectra alone is converted first, and checked only after a
// fault, so that the fault reported is the one a check first would find:
// that check reads past the rows of tables it has nothing to check, so a
// binary byte anywhere in them comes before a short row (TableRun's
// RefusesWithTheFaultTheCheckFindsFirst), while with a report it checks
// every row and meets the short row first. Either way, the same fault on
// every thread count.
TEST(ThreadedConversion, TheCheckAfterAConversionFindsTheSameFaultOnEveryThreadCount) {
    const std::string clean = SpectralTables(2, 9000);
    for (const char *binaryRow : {"\nT1_8900 ", "\nT2_10 "}) {
        std::string input = clean;
        const std::size_t at = input.find(binaryRow);
        ASSERT_GT(at, std::size_t{1} << 21) << "inside the detection window";
        input[at + 2] = '\x01';
        const std::size_t shortRow = input.find("\nT1_400 ");
        const std::size_t end = input.find('\n', shortRow + 1);
        input.erase(input.rfind(' ', end), end - input.rfind(' ', end));
        for (const bool report : {false, true}) {
            const std::string first = Converted(input, 1, 4096, report).error;
            EXPECT_NE(first.find(report ? "data row 400 has 36 values" : "binary file"), std::string::npos)
                << first;
            for (int threads : {2, 4, 8}) {
                SCOPED_TRACE(std::string(report ? "a report" : "no report") + ", binary at" + binaryRow +
                             ", threads " + std::to_string(threads));
                EXPECT_EQ(Converted(input, threads, 4096, report).error, first);
            }
        }
    }
}

// Refuses every thread after the first `threadsAllowed`, as a process limit does.
std::atomic<int> threadsAllowed{0};

std::thread RefusingStarter(std::function<void()> body) {
    if (threadsAllowed.fetch_sub(1) <= 0) {
        throw std::system_error(EAGAIN, std::generic_category(), "thread");
    }
    return std::thread(std::move(body));
}

struct RefusedThreads {
    explicit RefusedThreads(int allowed) {
        threadsAllowed = allowed;
        SetThreadStarter(RefusingStarter);
    }
    ~RefusedThreads() { SetThreadStarter(nullptr); }
};

// Threads that cannot start leave the work to those that did, or to the
// reading thread: the same bytes, report and errors, and one warning.
TEST(ThreadedConversion, ThreadsThatCannotStartLeaveTheSameOutput) {
    for (const bool cgats : {false, true}) {
        for (const bool refused : {false, true}) {
            const std::string input =
                refused ? LabFile(cgats, 1000, {{420, 6}}) : LabFile(cgats, 1000);
            const Result one = Converted(input, 1, 4096);
            ASSERT_EQ(one.error.empty(), !refused) << one.error;
            for (int allowed : {0, 1, 2, 3}) {
                for (int threads : {4, 8}) {
                    SCOPED_TRACE(std::string(cgats ? "cgats" : "csv") + (refused ? ", refused" : "") +
                                 ", " + std::to_string(allowed) + " threads allowed of " +
                                 std::to_string(threads));
                    Result many;
                    {
                        const RefusedThreads limit(allowed);
                        many = Converted(input, threads, 4096);
                    }
                    EXPECT_EQ(many.error, one.error);
                    if (refused) continue;
                    EXPECT_TRUE(many.output == one.output);
                    EXPECT_TRUE(many.report == one.report);
                    EXPECT_EQ(many.outcome.summaries, one.outcome.summaries);
                    ASSERT_EQ(many.outcome.warnings.size(), one.outcome.warnings.size() + 1);
                    EXPECT_NE(many.outcome.warnings.back().find(
                                  "could be started for the rows (Resource temporarily unavailable)"),
                              std::string::npos)
                        << many.outcome.warnings.back();
                }
            }
        }
    }
}

// A file of many tables: what each table leaves (its summary line, its
// pictures) is bounded, whatever their number, and the worst are kept.
TEST(ThreadedConversion, ManyTablesLeaveBoundedSummariesAndPictures) {
    const std::string one = LabFile(true, 2);
    const std::string body = one.substr(one.find("NUMBER_OF_FIELDS"));
    std::string input = one;
    for (int t = 1; t < 1200; ++t) input += t == 700 ? Replaced(body, "\nP2 ", "\nWorst ") : body;
    // The patch named Worst has its curve made far from the rest.
    const std::size_t worst = input.find("\nWorst ");
    ASSERT_NE(worst, std::string::npos);
    const std::size_t end = input.find('\n', worst + 1);
    std::string row = "\nWorst 0 0 0";
    for (int b = 0; b < kBands; ++b) row += b < kBands / 2 ? " 0.9000" : " 0.0100";
    input.replace(worst, end - worst, row);

    ConvertSettings settings;
    settings.conversion = {1, 2, 0};
    settings.colorimetry.keep = true;
    HtmlReport pictures(settings.conversion, "in.txt");
    settings.records = &pictures;
    ConvertOutcome outcome;
    ConvertBuffer(input, settings, "in.txt", &outcome);
    EXPECT_LE(pictures.TablesHeld(), HtmlReport::kShownTables + 1);  // and the last, open
    ASSERT_EQ(outcome.summaries.size(), kOutcomeLines + 1);
    EXPECT_EQ(outcome.summaries.back(), "and 200 more tables' colour differences, left out");
    EXPECT_EQ(outcome.warnings.size(), kOutcomeLines + 1);  // each table's colorimetry kept
    const std::string page = pictures.Page(outcome.warnings);
    EXPECT_LT(page.size(), std::size_t{1} << 20);
    EXPECT_NE(page.find("in.txt (table 701)"), std::string::npos);
    EXPECT_NE(page.find("patch Worst (data row 2)"), std::string::npos);
}

// What a pipeline did: which threads processed which chunk, and which
// workers were prepared.
struct Trace {
    std::vector<std::thread::id> threads;
    std::set<int> workers, prepared;
    std::string written;
};

void RunPipeline(Trace &trace, int threads, int chunks, bool withPrepare) {
    StringSink sink;
    {
        OutputBuffer out(sink);
        std::mutex mutex;
        const auto process = [&](Chunk &chunk, int worker) {
            chunk.output = chunk.input;
            std::lock_guard<std::mutex> lock(mutex);
            trace.threads.push_back(std::this_thread::get_id());
            trace.workers.insert(worker);
            if (withPrepare && trace.prepared.count(worker) == 0) ADD_FAILURE() << "worker " << worker;
        };
        ChunkPipeline::Prepare prepare;
        if (withPrepare) prepare = [&](int worker) { trace.prepared.insert(worker); };
        ChunkPipeline pipeline(
            threads, process, [&](Chunk &chunk) { out.Append(chunk.output); }, 8, prepare);
        for (int c = 0; c < chunks; ++c) {
            pipeline.Filling().input = "chunk " + std::to_string(c) + "\n";
            pipeline.Submit();
        }
        pipeline.Finish();
        out.Flush();
    }
    trace.written = sink.text;
}

std::string Chunks(int count) {
    std::string text;
    for (int c = 0; c < count; ++c) text += "chunk " + std::to_string(c) + "\n";
    return text;
}

// A table of one chunk has nothing to share: starting threads for it only costs.
TEST(ChunkPipeline, OneChunkIsProcessedOnTheReadingThread) {
    for (int threads : {1, 2, 8}) {
        Trace trace;
        RunPipeline(trace, threads, 1, false);
        EXPECT_EQ(trace.written, Chunks(1));
        ASSERT_EQ(trace.threads.size(), 1u);
        EXPECT_EQ(trace.threads[0], std::this_thread::get_id()) << threads << " threads";
    }
}

TEST(ChunkPipeline, PreparesOnlyTheWorkersThatRunAndWritesInOrder) {
    struct Case {
        int threads, chunks;
        std::size_t mostWorkers;
    };
    for (const Case &c : {Case{8, 1, 1}, Case{8, 3, 3}, Case{2, 40, 2}, Case{1, 5, 1}}) {
        SCOPED_TRACE(std::to_string(c.threads) + " threads, " + std::to_string(c.chunks) + " chunks");
        Trace trace;
        RunPipeline(trace, c.threads, c.chunks, true);
        EXPECT_EQ(trace.written, Chunks(c.chunks));
        EXPECT_LE(trace.prepared.size(), c.mostWorkers);
        for (int worker : trace.prepared) EXPECT_LT(worker, c.threads);
    }
}

}  // namespace
}  // namespace tarvik_convert
