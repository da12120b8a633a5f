// Reading a measurement file, from a path or from standard input, in blocks.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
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

    // For --in-place: waits for an exclusive advisory lock (flock) on the
    // file, which another run replacing it holds until its new file is in
    // place; if that happened meanwhile, opens the new file and locks that,
    // so a second run converts the first one's result. Refuses, with a
    // DataError, a file with more than one name (a hard link), which
    // replacing would split from its other names. `waiting` is called once
    // when the lock is held elsewhere, before waiting for it.
    void LockForReplacing(const std::function<void()> &waiting);
    // Throws DataError unless the path still names the locked file with the
    // size and time of change it had when locked: a program that ignores the
    // lock changed or replaced it, and its work must not be lost.
    void CheckUnchanged() const;

    // The path, or "standard input", for messages.
    const std::string &Name() const { return name_; }
    // Where bytes read are counted, for progress; may be null.
    void CountInto(std::atomic<std::uint64_t> *counter) { counter_ = counter; }

private:
    struct Identity {
        unsigned long long device = 0, inode = 0;
        long long size = 0, seconds = 0, nanoseconds = 0;
        bool operator==(const Identity &) const = default;
    };
    static std::optional<Identity> IdentityOf(int fd, const std::string &path);

    int fd_ = -1;
    bool owned_ = false;
    std::string path_;
    std::optional<Identity> locked_;
    bool seekable_ = false;
    std::string name_;
    std::atomic<std::uint64_t> *counter_ = nullptr;
};

// The size of a regular file at `path`, if it is one.
std::optional<std::uint64_t> RegularFileSize(const std::string &path);

}  // namespace tarvik_convert
