// Reading a measurement file, from a path or from standard input, in blocks.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "byte_stream.h"

namespace tarvik_convert {

class InputFile final : public ByteSource {
public:
    // "-" is standard input. Refuses, with a DataError, what cannot be
    // opened or is a directory.
    explicit InputFile(const std::string &path);
    ~InputFile() override;
    InputFile(const InputFile &) = delete;
    InputFile &operator=(const InputFile &) = delete;

    std::size_t Read(char *into, std::size_t capacity) override;
    // Back to the first byte: a regular file seeks; anything else (a pipe,
    // standard input) must have been spooled first.
    bool Rewind() override;
    // Copies a pipe or terminal into an anonymous temporary file, so that
    // the input can be read twice; regular files are left as they are.
    void SpoolIfUnseekable();

    // The path, or "standard input", for messages.
    const std::string &Name() const { return name_; }
    // Where bytes read are counted, for progress; may be null.
    void CountInto(std::atomic<std::uint64_t> *counter) { counter_ = counter; }

private:
    int fd_ = -1;
    bool owned_ = false;
    bool seekable_ = false;
    std::string name_;
    std::atomic<std::uint64_t> *counter_ = nullptr;
};

// The size of a regular file at `path`, if it is one.
std::optional<std::uint64_t> RegularFileSize(const std::string &path);

}  // namespace tarvik_convert
