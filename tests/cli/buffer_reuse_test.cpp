// The reading's and the output's buffers are sized to the file and kept
// between the files one thread converts. Whatever the files before left in
// them, each file converts as it does with buffers of its own, and a reader
// sized to what its source said takes a source that holds far more (a file
// that grew) and lines longer than its first buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "byte_stream.h"
#include "convert_stream.h"
#include "errors.h"

namespace tarvik_convert {
namespace {

// A source that says it holds `claimed` bytes, whatever it holds; nullopt
// claims nothing, as a pipe does (the buffers of a megabyte, as always).
class ClaimingSource final : public ByteSource {
public:
    ClaimingSource(std::string_view bytes, std::optional<std::uint64_t> claimed, std::size_t most)
        : all_(bytes), bytes_(bytes), claimed_(claimed), most_(most) {}
    std::size_t Read(char *into, std::size_t capacity) override {
        const std::size_t count = std::min({capacity, bytes_.size(), most_});
        std::copy(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(count), into);
        bytes_.remove_prefix(count);
        return count;
    }
    bool Rewind() override {
        bytes_ = all_;
        return true;
    }
    std::optional<std::uint64_t> SizeHint() const override { return claimed_; }

private:
    std::string_view all_, bytes_;
    std::optional<std::uint64_t> claimed_;
    std::size_t most_;  // bytes a read gives at most, as a pipe gives less than asked
};

std::string Csv(int rows, std::size_t noteBytes = 0, int seed = 1) {
    std::string text = noteBytes > 0 ? "note,id" : "id";
    for (int nm = 400; nm <= 700; nm += 10) text.append(",").append(std::to_string(nm)).append("nm");
    text.append("\n");
    for (int r = 0; r < rows; ++r) {
        if (noteBytes > 0 && r == 0) {
            // A quoted note over two long lines on the first row, one long line on the others.
            text.append("\"").append(noteBytes / 2, 'n').append("\n").append(noteBytes / 2, 'm').append("\",");
        } else if (noteBytes > 0) {
            text.append(noteBytes, 'l').append(",");
        }
        text.append("P").append(std::to_string(r + 1));
        for (int b = 0; b < 31; ++b) {
            const double value = 0.05 + 0.9 * ((r * 13 + b * seed + seed) % 89) / 89.0;
            text.append(",").append(std::to_string(value).substr(0, 8));
        }
        text.append(r % 7 == 3 ? "\r\n" : "\n");
    }
    return text;
}

struct Converted {
    std::string output, report;
};

Converted Convert(const std::string &input, std::optional<std::uint64_t> claimed, BlockPool *pool,
                  bool withReport, std::size_t mostRead = std::size_t(-1)) {
    ConvertSettings settings;
    settings.conversion = {1, 2, 0};
    settings.buffers = pool;
    StringSink report;
    if (withReport) settings.report = &report;  // read twice: the check, then the conversion
    ClaimingSource source(input, claimed, mostRead);
    StringSink sink;
    ConvertStream(source, sink, settings, "in.csv");
    return {sink.text, report.text};
}

// Small and large files, lines longer than a small file's buffer and than a
// megabyte, one pool: each as the old way (unsized buffers of a megabyte,
// none kept) converts it, in either order.
TEST(BufferReuse, FilesOfVeryDifferentSizesConvertAsEachAlone) {
    const struct {
        const char *name;
        std::string text;
        bool report;
    } files[] = {
        {"large", Csv(12000, 0, 3), false},
        {"tiny", Csv(2, 0, 5), false},
        {"long lines", Csv(6, 200000, 7), true},
        {"tiny, read twice", Csv(3, 0, 11), true},
        {"a line past a megabyte", Csv(2, std::size_t{3} << 20, 13), false},
        {"empty of rows", Csv(0), false},
        {"small", Csv(40, 0, 17), true},
    };
    std::vector<Converted> alone;
    for (const auto &file : files) alone.push_back(Convert(file.text, std::nullopt, nullptr, file.report));
    ASSERT_GT(files[0].text.size(), std::size_t{2} << 20);
    ASSERT_NE(alone[0].output, files[0].text);

    for (const bool backwards : {false, true}) {
        BlockPool pool;
        for (std::size_t k = 0; k < std::size(files); ++k) {
            const std::size_t i = backwards ? std::size(files) - 1 - k : k;
            SCOPED_TRACE(std::string(files[i].name) + (backwards ? ", backwards" : ""));
            const Converted reused = Convert(files[i].text, files[i].text.size(), &pool, files[i].report);
            EXPECT_EQ(reused.output, alone[i].output);
            EXPECT_EQ(reused.report, alone[i].report);
        }
    }
}

// What the source says it holds only sizes the first buffer: a source that
// holds hundreds of times more, given a few bytes at a read or all at once,
// reads to its end, its lines (the longest over a megabyte) whole.
TEST(BufferReuse, ASourceHoldingMoreThanItSaidReadsWhole) {
    std::string text;
    for (int i = 0; i < 3000; ++i) {
        text.append(static_cast<std::size_t>(i * 37 % 500), static_cast<char>('a' + i % 26)).append("\n");
    }
    text.append((std::size_t{3} << 19) + 5, 'z').append("\n");  // 1.5 MiB
    text.append("last line without an end");
    BlockPool pool;
    {
        // A block from a small file before, to be reused.
        const std::string small = "one\ntwo\n";
        ClaimingSource source(small, small.size(), small.size());
        LineReader reader(source, "small", kMaxLineBytes, &pool);
        EXPECT_EQ(reader.NextLine(), "one\n");
    }
    for (const std::size_t mostRead : {std::size_t{7}, std::size_t{4096}, text.size()}) {
        for (const std::uint64_t claimed : {std::uint64_t{0}, std::uint64_t{100}, std::uint64_t{40000}}) {
            SCOPED_TRACE("claims " + std::to_string(claimed) + ", reads of " + std::to_string(mostRead));
            ClaimingSource source(text, claimed, mostRead);
            LineReader reader(source, "grown", kMaxLineBytes, &pool);
            std::string again;
            for (std::string_view line = reader.NextLine(); !line.empty(); line = reader.NextLine()) {
                again.append(line);
                ASSERT_LE(again.size(), text.size());
            }
            EXPECT_TRUE(again == text);
            EXPECT_TRUE(reader.AtEnd());
        }
    }
}

// A long line is still refused at the limit, and as soon as so many bytes
// hold no line break, when the first buffer is a page.
TEST(BufferReuse, ALongLineIsRefusedAtTheLimitWithASmallFirstBuffer) {
    std::string text = "first\n";
    text.append(50000, 'x').append("\n");
    ClaimingSource source(text, 10, 1000);
    BlockPool pool;
    LineReader reader(source, "in.csv", 20000, &pool);
    EXPECT_EQ(reader.NextLine(), "first\n");
    EXPECT_THROW(reader.NextLine(), DataError);
}

}  // namespace
}  // namespace tarvik_convert
