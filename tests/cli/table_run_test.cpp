// The table run's readings of a file: a conversion with nothing to check
// reads its input once; one that meets a table needing the check starts
// again, check first; and either way the output, the report and the
// refusals are those of the check-then-convert order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert_stream.h"
#include "errors.h"

namespace tarvik_convert {
namespace {

// Counts the readings of its bytes.
class CountingSource final : public ByteSource {
public:
    explicit CountingSource(const std::string &bytes) : memory_(bytes) {}
    std::size_t Read(char *into, std::size_t capacity) override { return memory_.Read(into, capacity); }
    bool Rewind() override {
        ++rewinds;
        return memory_.Rewind();
    }
    int rewinds = 0;

private:
    MemorySource memory_;
};

// A sink that cannot start again: the run must check before it writes.
class OnceSink final : public ByteSink {
public:
    void Write(std::string_view bytes) override { text.append(bytes); }
    std::string text;
};

std::string Table(const std::string &extraField, const std::string &extraValue, int rows,
                  const std::string &badRow = "") {
    std::string text = "BEGIN_DATA_FORMAT\nSAMPLE_ID" + extraField;
    for (int nm = 400; nm <= 700; nm += 10) text += " SPECTRAL_NM" + std::to_string(nm);
    text += "\nEND_DATA_FORMAT\nBEGIN_DATA\n";
    for (int row = 1; row <= rows; ++row) {
        // Appended piece by piece: GCC 12 at -O3 takes "P" + string for an overlapping copy.
        text += 'P';
        text += std::to_string(row);
        text += extraValue;
        for (int nm = 400; nm <= 700; nm += 10) {
            text += " 0.";
            text += std::to_string(2 + (row + nm) % 7);
        }
        text += "\n";
    }
    return text + badRow + "END_DATA\n";
}

std::string File(const std::vector<std::string> &tables) {
    std::string text = "CGATS.17\n";
    for (const std::string &table : tables) text += table;
    return text;
}

struct Reading {
    std::string output, report, error;
    int rewinds = 0;
};

// The file converted into a sink that can start again (a StringSink) or not.
Reading Convert(const std::string &input, bool restartable, bool report, int threads = 1,
                bool keep = false) {
    ConvertSettings settings;
    settings.colorimetry.keep = keep;  // checked all the same, but never refused
    settings.conversion = {1, 2, 0};
    settings.threads = threads;
    settings.chunkBytes = 64;
    StringSink reportSink;
    OnceSink reportOnce;
    if (report) settings.report = restartable ? static_cast<ByteSink *>(&reportSink) : &reportOnce;
    CountingSource source(input);
    StringSink sink;
    OnceSink once;
    Reading reading;
    try {
        ConvertStream(source, restartable ? static_cast<ByteSink &>(sink) : once, settings, "in");
    } catch (const DataError &error) {
        reading.error = error.what();
    }
    reading.output = restartable ? sink.text : once.text;
    reading.report = restartable ? reportSink.text : reportOnce.text;
    reading.rewinds = source.rewinds;
    return reading;
}

TEST(TableRun, ReadsOnceUnlessATableNeedsTheCheck) {
    const std::string plain = Table("", "", 12);
    const std::string lab = Table(" LAB_L LAB_A LAB_B", " 50 0 0", 3);
    struct Case {
        const char *what;
        std::string input;
        bool report;
        int rewinds;  // with a sink that can start again
    } cases[] = {
        {"no colorimetry", File({plain, plain}), false, 0},
        // Found at the second table, after the first was written: start
        // again, then check and convert.
        {"colorimetry in the second table", File({plain, lab}), false, 2},
        {"colorimetry first", File({lab, plain}), false, 2},
        // The report needs the spectral scale that only the check settles:
        // checked from the start.
        {"a report", File({plain}), true, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (const int threads : {1, 3}) {
            const Reading restarting = Convert(c.input, true, c.report, threads, true);
            const Reading checking = Convert(c.input, false, c.report, threads, true);
            EXPECT_EQ(checking.error, "");
            EXPECT_EQ(restarting.rewinds, c.rewinds);
            EXPECT_EQ(checking.rewinds, 1);
            EXPECT_EQ(restarting.output, checking.output);
            EXPECT_EQ(restarting.report, checking.report);
            EXPECT_EQ(restarting.error, checking.error);
        }
    }
}

TEST(TableRun, RefusesWithTheFaultTheCheckFindsFirst) {
    const std::string plain = Table("", "", 12);
    const std::string badRow = "P13 0.5\n";
    // The first table's bad row comes before the second table's wrong
    // colorimetry, but the check reads only the tables it checks, so the
    // colorimetry is what it refuses; the conversion would meet the row first.
    const std::string wrongLab = Table(" LAB_L LAB_A LAB_B", " 5 90 -90", 3);
    const std::string truncated = File({plain}) + "BEGIN_DATA_FORMAT\nSAMPLE_ID SPECTRAL_NM400";
    for (const std::string &input :
         {File({Table("", "", 12, badRow), wrongLab}), File({Table("", "", 12, badRow)}) + "BEGIN_DATA_FORMAT\n",
          truncated}) {
        const Reading restarting = Convert(input, true, false);
        const Reading checking = Convert(input, false, false);
        EXPECT_FALSE(checking.error.empty());
        EXPECT_EQ(restarting.error, checking.error);
    }
}

TEST(TableRun, ReportQuotesPatchNamesItself) {
    std::string text = "SAMPLE_ID";
    for (int nm = 400; nm <= 700; nm += 10) {
        text += ',';
        text += std::to_string(nm);
    }
    text += "\n";
    for (const char *id : {"plain", "\"a, b\"", "\"say \"\"hi\"\"\"", "\" padded \""}) {
        text += id;
        for (int nm = 400; nm <= 700; nm += 10) text += ",0.5";
        text += "\n";
    }
    const Reading reading = Convert(text, true, true);
    ASSERT_EQ(reading.error, "");
    std::vector<std::string> names;
    // The core writes the rows alone: the host heads them once the facts are known.
    for (std::size_t at = 0; at < reading.report.size();) {
        const std::size_t end = reading.report.find('\n', at);
        const std::string line = reading.report.substr(at, end - at);
        names.push_back(line.substr(0, line.rfind(',', line.rfind(',', line.rfind(',') - 1) - 1)));
        at = end + 1;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"plain", "\"a, b\"", "\"say \"\"hi\"\"\"",
                                                "\" padded \""}));
}

// The last chunk's fault is delivered by a worker after the reading thread
// has handed on all the data: waiting for the end must wait for it too.
TEST(TableRun, TheLastChunksRefusalIsNeverLost) {
    std::string text = "SAMPLE_ID";
    for (int nm = 400; nm <= 700; nm += 10) text.append(",").append(std::to_string(nm));
    text += "\n";
    for (int row = 0; row < 3; ++row) {
        text.append("P").append(std::to_string(row));
        for (int nm = 400; nm <= 700; nm += 10) text += ",0.5";
        text += row == 2 ? ",0.5\n" : "\n";
    }
    ConvertSettings settings;
    settings.conversion = {1, 2, 0};
    settings.threads = 3;
    settings.chunkBytes = 64;
    int lost = 0;
    for (int run = 0; run < 200; ++run) {
        try {
            ConvertBuffer(text, settings, "in");
            ++lost;
        } catch (const DataError &) {
        }
    }
    EXPECT_EQ(lost, 0);
}

}  // namespace
}  // namespace tarvik_convert
