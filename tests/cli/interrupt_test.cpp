// A host's interrupt (ConvertSettings::interrupt) stops a conversion between
// chunks, on any number of threads, and nothing after it is written.
#include <gtest/gtest.h>

#include <string>

#include "convert_stream.h"

namespace tarvik_convert {
namespace {

struct Interrupted {};

std::string Rows(int rows) {
    std::string text = "id";
    for (int nm = 400; nm <= 700; nm += 10) {
        // Appended piece by piece: GCC 12 at -O3 takes "," + string for an overlapping copy.
        text += ',';
        text += std::to_string(nm);
        text += "nm";
    }
    text += "\n";
    for (int row = 0; row < rows; ++row) {
        text += 'P';
        text += std::to_string(row);
        for (int nm = 400; nm <= 700; nm += 10) text += ",0.5";
        text += "\n";
    }
    return text;
}

TEST(Interrupt, StopsBetweenChunksOnAnyNumberOfThreads) {
    const std::string input = Rows(20000);
    for (const int threads : {1, 4}) {
        ConvertSettings settings;
        settings.conversion = {1, 2, 0};
        settings.threads = threads;
        settings.chunkBytes = 4096;
        int calls = 0;
        settings.interrupt = [&] {
            if (++calls == 5) throw Interrupted{};
        };
        MemorySource source(input);
        StringSink sink;
        EXPECT_THROW(ConvertStream(source, sink, settings, "input"), Interrupted) << threads;
        EXPECT_EQ(calls, 5);
        EXPECT_LT(sink.text.size(), input.size() / 2) << "the conversion went on after the interrupt";
        // Asked and never thrown, it changes nothing.
        settings.interrupt = [&] { ++calls; };
        ConvertSettings plain = settings;
        plain.interrupt = nullptr;
        EXPECT_EQ(ConvertBuffer(input, settings, "input"), ConvertBuffer(input, plain, "input"));
        EXPECT_GT(calls, 5 + static_cast<int>(input.size() / 4096) / 2);
    }
}

}  // namespace
}  // namespace tarvik_convert
