// The reader's check that its input is text: every byte that no text file
// holds is found, wherever it falls in the sixteen-byte steps of the check,
// and named with its offset; every byte a text file may hold passes.
#include <gtest/gtest.h>

#include <string>

#include "byte_stream.h"
#include "errors.h"

namespace tarvik_convert {
namespace {

// The message reading `bytes` to the end gives, or "" when it is text.
std::string ReadAll(const std::string &bytes) {
    MemorySource source(bytes);
    LineReader reader(source, "in.csv");
    try {
        while (!reader.NextLine().empty()) {
        }
    } catch (const DataError &error) {
        return error.what();
    }
    return "";
}

std::string Lines(std::size_t size) {
    std::string text;
    while (text.size() < size) text += "380nm,\t390nm\r\n0.25,0.5\n";
    text.resize(size);
    return text;
}

TEST(TextCheck, FindsEveryBinaryByteAtItsOffset) {
    for (int byte : {0, 1, 8, 11, 12, 14, 27, 31, 127}) {
        // Offsets at the start, inside and at the edges of the steps and
        // groups of steps, and in the tail that is checked byte by byte.
        for (std::size_t at : {0, 1, 15, 16, 17, 255, 256, 257, 511, 4000, 4094, 4095}) {
            std::string text = Lines(4096);
            text[at] = static_cast<char>(byte);
            EXPECT_EQ(ReadAll(text), "in.csv: this is a binary file, not CGATS or CSV text (byte " +
                                         std::to_string(byte) + " at offset " + std::to_string(at) +
                                         ")");
        }
    }
}

TEST(TextCheck, NamesTheFirstOfSeveral) {
    std::string text = Lines(2048);
    text[700] = '\x7f';
    text[300] = '\x01';
    text[301] = '\x00';
    EXPECT_EQ(ReadAll(text),
              "in.csv: this is a binary file, not CGATS or CSV text (byte 1 at offset 300)");
}

TEST(TextCheck, PassesEveryTextByte) {
    std::string text;
    for (int round = 0; round < 8; ++round) {
        for (int c = 0; c < 256; ++c) {
            if (c >= 0x20 ? c != 0x7f : c == '\t' || c == '\n' || c == '\r') text += static_cast<char>(c);
        }
    }
    EXPECT_EQ(ReadAll(text), "");
}

}  // namespace
}  // namespace tarvik_convert
