#include "byte_stream.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "errors.h"

namespace tarvik_convert {
namespace {

constexpr std::size_t kBlock = std::size_t{1} << 20;

constexpr bool IsTextByte(unsigned char c) {
    return c >= 0x20 ? c != 0x7f : c == '\t' || c == '\n' || c == '\r';
}

// 1 for the bytes no text file holds. A table, so that the check of every
// byte read runs without a branch.
constexpr auto kBinaryByte = [] {
    std::array<unsigned char, 256> table{};
    for (int c = 0; c < 256; ++c) {
        table[static_cast<std::size_t>(c)] = IsTextByte(static_cast<unsigned char>(c)) ? 0 : 1;
    }
    return table;
}();

}  // namespace

std::size_t MemorySource::Read(char *into, std::size_t capacity) {
    const std::size_t count = std::min(capacity, bytes_.size());
    std::memcpy(into, bytes_.data(), count);
    bytes_.remove_prefix(count);
    return count;
}

LineReader::LineReader(ByteSource &source, std::string name, std::size_t maxLineBytes)
    : source_(source), name_(std::move(name)), maxLineBytes_(maxLineBytes), buffer_(kBlock) {}

std::string LimitText(std::size_t bytes) {
    return bytes % (std::size_t{1} << 20) == 0 ? std::to_string(bytes >> 20) + " MiB"
                                               : std::to_string(bytes) + " bytes";
}

void LineReader::TooLong() const {
    throw DataError(ErrorPlace{name_, line_},
                    "a line (or a quoted CSV record) longer than the limit of " +
                        LimitText(maxLineBytes_) +
                        ": this is no measurement file, or its line breaks are lost");
}

bool LineReader::Fill() {
    if (ended_) return false;
    if (begin_ > 0) {
        // Keep only the current line, at the front.
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        offset_ += begin_;
        next_ -= begin_;
        end_ -= begin_;
        begin_ = 0;
    }
    if (buffer_.size() - end_ < kBlock / 2) buffer_.resize(buffer_.size() + kBlock);
    const std::size_t got = source_.Read(buffer_.data() + end_, buffer_.size() - end_);
    if (got == 0) {
        ended_ = true;
        return false;
    }
    const std::size_t from = end_;
    end_ += got;
    unsigned char binary = 0;
    for (std::size_t i = from; i < end_; ++i) {
        binary |= kBinaryByte[static_cast<unsigned char>(buffer_[i])];
    }
    for (std::size_t i = from; binary != 0 && i < end_; ++i) {
        const auto c = static_cast<unsigned char>(buffer_[i]);
        if (!IsTextByte(c)) {
            throw DataError(name_, "this is a binary file, not CGATS or CSV text (byte " +
                                       std::to_string(c) + " at offset " +
                                       std::to_string(offset_ + i) + ")");
        }
    }
    return true;
}

std::string_view LineReader::NextLine() {
    begin_ = next_;
    line_ += viewLines_;
    if (line_ == 0) line_ = 1;
    viewLines_ = 0;
    // An empty view extended by one line is that line.
    return ExtendLine();
}

std::string_view LineReader::ExtendLine() {
    std::size_t scanned = next_;
    for (;;) {
        const void *newline = std::memchr(buffer_.data() + scanned, '\n', end_ - scanned);
        if (newline != nullptr) {
            next_ = static_cast<std::size_t>(static_cast<const char *>(newline) - buffer_.data()) + 1;
            ++viewLines_;
            if (next_ - begin_ > maxLineBytes_) TooLong();
            return {buffer_.data() + begin_, next_ - begin_};
        }
        // Known to be too long before the rest of it is read.
        if (end_ - begin_ > maxLineBytes_) TooLong();
        const std::size_t done = end_ - begin_;
        if (!Fill()) {
            if (end_ > next_) ++viewLines_;
            next_ = end_;
            return {buffer_.data() + begin_, next_ - begin_};
        }
        scanned = begin_ + done;
    }
}

bool LineReader::AtEnd() {
    if (next_ < end_) return false;
    if (ended_) return true;
    return Peek(1).empty();
}

std::string_view LineReader::Peek(std::size_t wanted) {
    while (end_ - next_ < wanted && Fill()) {
    }
    return {buffer_.data() + next_, end_ - next_};
}

OutputBuffer::OutputBuffer(ByteSink &sink) : sink_(sink), buffer_(kBlock) {}

void OutputBuffer::Drain(std::size_t wanted) {
    Flush();
    if (wanted > buffer_.size() && wanted <= 16 * kBlock) buffer_.resize(wanted);
}

void OutputBuffer::Flush() {
    if (used_ == 0) return;
    sink_.Write({buffer_.data(), used_});
    used_ = 0;
}

}  // namespace tarvik_convert
