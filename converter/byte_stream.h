// Where the converter's bytes come from and go to. The converter itself works
// on these alone, so it runs the same on files, pipes and memory buffers.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik_convert {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Up to `capacity` bytes into `into`; 0 only at the end. Throws DataError.
    virtual std::size_t Read(char *into, std::size_t capacity) = 0;
    // Starts again from the first byte; false when it cannot.
    virtual bool Rewind() { return false; }
    // How many bytes a reading from the first byte would give, when known
    // (a regular file, memory): only a hint for sizing buffers, since a file
    // may grow while it is read.
    virtual std::optional<std::uint64_t> SizeHint() const { return std::nullopt; }
};

class ByteSink {
public:
    virtual ~ByteSink() = default;
    // All of `bytes`, or a DataError.
    virtual void Write(std::string_view bytes) = 0;
    // Drops everything written so far, so that the output can be made
    // again from the start; false (dropping nothing) when it cannot.
    virtual bool Restart() { return false; }
    // A sink that can take bytes at a place (a file) lets several threads
    // write at once: Claim, called in order with the other writes, gives the
    // place of the next `size` bytes (-1: it cannot, use Write); WriteAt, on
    // any thread, fills a claimed place.
    virtual std::int64_t Claim(std::size_t) { return -1; }
    virtual void WriteAt(std::uint64_t, std::string_view) {}
};

class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::string_view bytes) : all_(bytes), bytes_(bytes) {}
    std::size_t Read(char *into, std::size_t capacity) override;
    bool Rewind() override {
        bytes_ = all_;
        return true;
    }
    std::optional<std::uint64_t> SizeHint() const override { return all_.size(); }

private:
    std::string_view all_, bytes_;
};

class NullSink final : public ByteSink {
public:
    void Write(std::string_view) override {}
    bool Restart() override { return true; }
};

class StringSink final : public ByteSink {
public:
    void Write(std::string_view bytes) override { text.append(bytes); }
    bool Restart() override {
        text.clear();
        return true;
    }
    std::string text;
};

// Bytes that are not cleared when made: every byte is written before it is
// read, and clearing a megabyte (and faulting in its pages) cost more than
// converting a small file.
class ByteBlock {
public:
    ByteBlock() = default;
    explicit ByteBlock(std::size_t size) : data_(new char[size]), size_(size) {}
    char *data() const { return data_.get(); }
    std::size_t size() const { return size_; }
    // Makes it `size` bytes (no fewer than now), keeping the first `keep`.
    void Grow(std::size_t size, std::size_t keep);

private:
    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
};

// Blocks kept between the files that one thread converts in turn, so that
// each file reuses the memory (its pages already faulted in) of the one
// before. For one thread at a time.
class BlockPool {
public:
    // A kept block of at least `size` bytes (the smallest such), else a new
    // one of `size`.
    ByteBlock Take(std::size_t size);
    // Keeps `block` for a later Take. One grown past a megabyte (a long
    // line) is freed: what is kept between files stays what a file of
    // ordinary lines needs.
    void Give(ByteBlock block);

private:
    static constexpr std::size_t kMostKept = 4;  // more than are ever in use at once
    std::vector<ByteBlock> kept_;
};

// The first buffer of a reading of `size` bytes: small for a small file,
// a megabyte (as for a pipe, of unknown size) at most.
std::size_t FirstBlockBytes(std::optional<std::uint64_t> size, unsigned timesSize);

// The longest line (or CSV record over several lines), line ending
// included, that the converter reads. Far beyond any measurement file's,
// and it bounds the memory a file without line breaks can take.
inline constexpr std::size_t kMaxLineBytes = std::size_t{64} << 20;
// "64 MiB", for messages.
std::string LimitText(std::size_t bytes);

// Lines of the input, read in large blocks. A view stays valid until the
// next call that reads more. Memory grows only with the longest line (or
// CSV record), never with the file, and a view longer than `maxLineBytes`
// is refused (DataError) as soon as that many bytes hold no line break.
// Every block is checked to be text as it is read; a binary byte is refused
// (DataError) when a line, a block or a Peek reaches it, so the lines before
// it, and any fault in them, come first.
class LineReader {
public:
    // The buffer is sized to the source's SizeHint and taken from `pool`
    // (may be null), where it goes back when the reader is done.
    LineReader(ByteSource &source, std::string name, std::size_t maxLineBytes = kMaxLineBytes,
               BlockPool *pool = nullptr);
    ~LineReader();
    LineReader(const LineReader &) = delete;
    LineReader &operator=(const LineReader &) = delete;

    // The byte order mark a UTF-8 file may start with, taken off the input
    // so that no format sees it, for the output to keep as it stood; empty
    // when there is none. Asked before the first line is read.
    std::string_view TakeByteOrderMark();
    // The next line, its line ending included (the last one may have none);
    // empty at the end of the input.
    std::string_view NextLine();
    // The current line joined with the next one (a CSV field may hold a line
    // break); the same view when the input ends first.
    std::string_view ExtendLine();
    // As many whole lines as fit in `wanted` bytes (at most the longest line
    // allowed), as one view; empty when the next line does not fit or has no
    // line break. `cut` (may be null) cuts it shorter: given the bytes on
    // offer, where the lines handed out must end.
    using BlockCut = std::size_t (*)(std::string_view bytes);
    std::string_view NextBlock(std::size_t wanted, BlockCut cut = nullptr);
    // Line number of the last line of the current view.
    int LastLine() const { return line_ + (viewLines_ > 0 ? viewLines_ - 1 : 0); }
    // The current view again (after AtEnd or Peek, which may move it).
    std::string_view Current() const { return {buffer_.data() + begin_, next_ - begin_}; }
    // Line number of the first line of the current view, from 1.
    int Line() const { return line_; }
    // True once the input has ended and every byte has been handed out. May
    // read more, and so move the current view: see Current().
    bool AtEnd();
    // The bytes not yet handed out, reading until there are at least
    // `wanted` of them or the input ends.
    std::string_view Peek(std::size_t wanted);
    const std::string &Name() const { return name_; }
    std::size_t MaxLineBytes() const { return maxLineBytes_; }

private:
    bool Fill();  // reads one more block; false at the end
    [[noreturn]] void TooLong() const;
    [[noreturn]] void Binary() const;
    std::size_t TextEnd() const;  // in buffer_: the first binary byte, else end_

    ByteSource &source_;
    std::string name_;
    std::size_t maxLineBytes_;
    BlockPool *pool_;
    ByteBlock buffer_;
    std::size_t block_;  // what it reads at a time, at least half of it
    std::size_t begin_ = 0;  // the current line
    std::size_t next_ = 0;   // past the current line
    std::size_t end_ = 0;    // past the bytes read
    std::size_t offset_ = 0;  // of buffer_[0] in the input
    int line_ = 0;
    int viewLines_ = 0;  // lines in the current view
    bool ended_ = false;
    std::optional<std::size_t> binaryAt_;  // the first binary byte read, its offset in the input
    unsigned binaryByte_ = 0;
    bool utf16_ = false;  // the input starts with a UTF-16 byte order mark
};

// Output gathered into large writes.
class OutputBuffer {
public:
    // `inputBytes`, when known, sizes the buffer to the output of so much
    // input; it is taken from `pool` (may be null) and goes back there.
    explicit OutputBuffer(ByteSink &sink, std::optional<std::uint64_t> inputBytes = std::nullopt,
                          BlockPool *pool = nullptr);
    ~OutputBuffer();
    OutputBuffer(const OutputBuffer &) = delete;
    OutputBuffer &operator=(const OutputBuffer &) = delete;

    void Append(std::string_view bytes) {
        // A large piece goes out as it is, after what is gathered: no copy.
        if (bytes.size() >= kDirectBytes) {
            Flush();
            sink_.Write(bytes);
            return;
        }
        if (bytes.size() > buffer_.size() - used_) Drain(bytes.size());
        if (bytes.size() > buffer_.size() - used_) {
            sink_.Write(bytes);
            return;
        }
        std::copy(bytes.begin(), bytes.end(), buffer_.data() + used_);
        used_ += bytes.size();
    }
    // Room for `count` bytes at the returned place; Commit says how many were used.
    char *Reserve(std::size_t count) {
        if (count > buffer_.size() - used_) Drain(count);
        return buffer_.data() + used_;
    }
    void Commit(char *end) { used_ = static_cast<std::size_t>(end - buffer_.data()); }
    void Flush();
    // A place for `size` bytes after everything appended so far, filled by
    // WriteAt on any thread; -1 when the sink has none (then Append them).
    // Small pieces are cheaper gathered: -1 for those too.
    std::int64_t Claim(std::size_t size) {
        if (size < kDirectBytes) return -1;
        Flush();
        return sink_.Claim(size);
    }
    void WriteAt(std::uint64_t offset, std::string_view bytes) { sink_.WriteAt(offset, bytes); }

private:
    static constexpr std::size_t kDirectBytes = std::size_t{64} << 10;
    void Drain(std::size_t wanted);

    ByteSink &sink_;
    BlockPool *pool_;
    ByteBlock buffer_;
    std::size_t used_ = 0;
};

}  // namespace tarvik_convert
