#include "byte_stream.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "errors.h"

namespace tarvik_convert {
namespace {

constexpr std::size_t kBlock = std::size_t{1} << 20;

// Bytes from 0x80 up pass, so UTF-8 and other eight-bit text is accepted; of the control
// characters only tab, line feed and carriage return are.
constexpr bool IsTextByte(unsigned char c) {
    return c >= 0x20 ? c != 0x7f : c == '\t' || c == '\n' || c == '\r';
}

// Where the first byte that no text file holds sits in [first, last), else
// `last`. Sixteen bytes a step through the compiler's vector types (SSE2 on
// x86-64, the same plain code elsewhere), and only a block that holds such a
// byte is looked at again byte by byte.
const char *FindBinaryByte(const char *first, const char *last) {
    typedef unsigned char Bytes __attribute__((vector_size(16)));
    typedef signed char Lanes __attribute__((vector_size(16)));  // what comparing Bytes gives
    constexpr std::size_t kStep = sizeof(Bytes);
    constexpr std::size_t kGroup = 16 * kStep;
    while (static_cast<std::size_t>(last - first) >= kGroup) {
        Lanes binary{};  // all ones where a byte is binary
        for (std::size_t at = 0; at < kGroup; at += kStep) {
            Bytes bytes;
            // Copied because the address need not be aligned for the vector type.
            std::memcpy(&bytes, first + at, kStep);
            binary |= ((bytes < 0x20) & (bytes != '\t') & (bytes != '\n') & (bytes != '\r')) |
                      (bytes == 0x7f);
        }
        std::uint64_t halves[2];
        std::memcpy(halves, &binary, sizeof halves);
        // The group of 256 bytes holds a binary byte somewhere; the loop below finds which. It
        // also handles a tail shorter than a group.
        if ((halves[0] | halves[1]) != 0) break;
        first += kGroup;
    }
    while (first != last && IsTextByte(static_cast<unsigned char>(*first))) ++first;
    return first;
}

}  // namespace

std::size_t MemorySource::Read(char *into, std::size_t capacity) {
    const std::size_t count = std::min(capacity, bytes_.size());
    std::memcpy(into, bytes_.data(), count);
    bytes_.remove_prefix(count);
    return count;
}

void ByteBlock::Grow(std::size_t size, std::size_t keep) {
    if (size <= size_) return;
    ByteBlock larger(size);
    std::memcpy(larger.data(), data(), std::min(keep, size_));
    *this = std::move(larger);
}

ByteBlock BlockPool::Take(std::size_t size) {
    auto best = kept_.end();
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
        if (it->size() >= size && (best == kept_.end() || it->size() < best->size())) best = it;
    }
    if (best == kept_.end()) return ByteBlock(size);
    ByteBlock block = std::move(*best);
    kept_.erase(best);
    return block;
}

void BlockPool::Give(ByteBlock block) {
    if (block.size() == 0 || block.size() > kBlock) return;
    if (kept_.size() == kMostKept) {
        // The smallest goes: a larger block serves any request it would.
        const auto smallest = std::min_element(kept_.begin(), kept_.end(), [](const ByteBlock &a, const ByteBlock &b) {
            return a.size() < b.size();
        });
        if (smallest->size() >= block.size()) return;
        kept_.erase(smallest);
    }
    kept_.push_back(std::move(block));
}

std::size_t FirstBlockBytes(std::optional<std::uint64_t> size, unsigned timesSize) {
    constexpr std::size_t kPage = 4096;
    if (!size || *size >= kBlock / timesSize) return kBlock;
    const std::size_t wanted = static_cast<std::size_t>(*size) * timesSize + 1;
    return std::max(kPage, (wanted + kPage - 1) / kPage * kPage);
}

// Twice the input: the reading that finds the end, after the whole file,
// still has half the buffer to offer.
LineReader::LineReader(ByteSource &source, std::string name, std::size_t maxLineBytes,
                       BlockPool *pool)
    : source_(source),
      name_(std::move(name)),
      maxLineBytes_(maxLineBytes),
      pool_(pool),
      block_(FirstBlockBytes(source.SizeHint(), 2)) {
    buffer_ = pool_ != nullptr ? pool_->Take(block_) : ByteBlock(block_);
}

LineReader::~LineReader() {
    if (pool_ != nullptr) pool_->Give(std::move(buffer_));
}

// 67108864 gives "64 MiB", while 1000, no whole number of MiB, gives "1000 bytes".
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

void LineReader::Binary() const {
    // What a spreadsheet's "Unicode text" is: every other byte a NUL.
    if (utf16_) {
        throw DataError(name_, "this is UTF-16 text (it starts with a UTF-16 byte order mark), not the "
                               "UTF-8 or single-byte text of CGATS or CSV: save it as UTF-8");
    }
    // Old DOS programs end a text file with a Ctrl-Z: say so, since the
    // file looks like text in any editor.
    const char *mark = binaryByte_ == 0x1a ? ", a Ctrl-Z that some programs write as an end-of-file mark" : "";
    throw DataError(name_, "this is a binary file, not CGATS or CSV text (byte " +
                               std::to_string(binaryByte_) + " at offset " +
                               std::to_string(*binaryAt_) + mark + ")");
}

std::size_t LineReader::TextEnd() const { return binaryAt_ ? *binaryAt_ - offset_ : end_; }

bool LineReader::Fill() {
    // Nothing is read past a binary byte: what wants more has reached it.
    if (binaryAt_) Binary();
    if (ended_) return false;
    if (begin_ > 0) {
        // Keep only the current line, at the front.
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        offset_ += begin_;
        next_ -= begin_;
        end_ -= begin_;
        begin_ = 0;
    }
    if (buffer_.size() - end_ < block_ / 2) {
        // Doubling up to a megabyte at a time: a long line in a small file
        // is copied a few times, not once a block.
        buffer_.Grow(buffer_.size() + std::max(block_, std::min(buffer_.size(), kBlock)), end_);
    }
    const std::size_t got = source_.Read(buffer_.data() + end_, buffer_.size() - end_);
    if (got == 0) {
        ended_ = true;
        return false;
    }
    const std::size_t from = end_;
    end_ += got;
    if (offset_ == 0 && from == 0 && got >= 2) {
        const auto first = static_cast<unsigned char>(buffer_.data()[0]);
        const auto second = static_cast<unsigned char>(buffer_.data()[1]);
        utf16_ = (first == 0xff && second == 0xfe) || (first == 0xfe && second == 0xff);
    }
    // Found as it is read, refused only when a line reaches it: the lines
    // before it are handed out first, so that a fault among them, found by
    // whichever thread converts them, is the one reported.
    const char *binary = FindBinaryByte(buffer_.data() + from, buffer_.data() + end_);
    if (binary != buffer_.data() + end_) {
        binaryByte_ = static_cast<unsigned char>(*binary);
        binaryAt_ = offset_ + static_cast<std::size_t>(binary - buffer_.data());
    }
    return true;
}

std::string_view LineReader::TakeByteOrderMark() {
    static constexpr std::string_view kMark = "\xEF\xBB\xBF";
    if (line_ != 0 || next_ != 0) return {};
    // Not Peek: a binary byte further on is refused when a line reaches it.
    while (!binaryAt_ && end_ - next_ < kMark.size() && Fill()) {
    }
    if (std::string_view(buffer_.data() + next_, TextEnd() - next_).substr(0, kMark.size()) != kMark) return {};
    next_ += kMark.size();
    begin_ = next_;
    return kMark;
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
        const std::size_t text = TextEnd();
        const void *newline = std::memchr(buffer_.data() + scanned, '\n', text - scanned);
        if (newline != nullptr) {
            next_ = static_cast<std::size_t>(static_cast<const char *>(newline) - buffer_.data()) + 1;
            ++viewLines_;
            if (next_ - begin_ > maxLineBytes_) TooLong();
            return {buffer_.data() + begin_, next_ - begin_};
        }
        if (binaryAt_) Binary();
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

std::string_view LineReader::NextBlock(std::size_t wanted, BlockCut cut) {
    wanted = std::min(wanted, maxLineBytes_);
    // Only the text before a binary byte: the line that holds it is left to
    // NextLine, which refuses it.
    while (!binaryAt_ && end_ - next_ < wanted && Fill()) {
    }
    std::string_view bytes(buffer_.data() + next_, TextEnd() - next_);
    bytes = bytes.substr(0, std::min(wanted, bytes.size()));
    if (cut != nullptr) bytes = bytes.substr(0, cut(bytes));
    const std::size_t last = bytes.rfind('\n');
    if (last == std::string_view::npos) return {};
    const std::size_t length = last + 1;
    begin_ = next_;
    line_ += viewLines_;
    if (line_ == 0) line_ = 1;
    viewLines_ = static_cast<int>(std::count(bytes.data(), bytes.data() + length, '\n'));
    next_ = begin_ + length;
    return {buffer_.data() + begin_, length};
}

bool LineReader::AtEnd() {
    if (next_ < end_) return false;
    if (ended_) return true;
    return Peek(1).empty();
}

std::string_view LineReader::Peek(std::size_t wanted) {
    while (end_ - next_ < wanted && Fill()) {
    }
    // What it offers is read whole (a format's detection, a file held whole).
    if (binaryAt_) Binary();
    return {buffer_.data() + next_, end_ - next_};
}

// A converted value's text takes up to three times the input's.
OutputBuffer::OutputBuffer(ByteSink &sink, std::optional<std::uint64_t> inputBytes, BlockPool *pool)
    : sink_(sink), pool_(pool) {
    const std::size_t size = FirstBlockBytes(inputBytes, 3);
    buffer_ = pool_ != nullptr ? pool_->Take(size) : ByteBlock(size);
}

OutputBuffer::~OutputBuffer() {
    if (pool_ != nullptr) pool_->Give(std::move(buffer_));
}

void OutputBuffer::Drain(std::size_t wanted) {
    Flush();
    if (wanted > buffer_.size() && wanted <= 16 * kBlock) buffer_.Grow(wanted, 0);
}

void OutputBuffer::Flush() {
    if (used_ == 0) return;
    sink_.Write({buffer_.data(), used_});
    // Cleared after the write, so an exception from the sink leaves the bytes counted as pending.
    used_ = 0;
}

}  // namespace tarvik_convert
