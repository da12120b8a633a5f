// Reading a measurement file, from a path or from standard input, in blocks.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "byte_stream.h"
#include "platform.h"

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
    // standard input) must be spooled. A file read again must be the one
    // read before: the same file under its path, of the size and time of
    // change it had when opened, there and at the end of every reading
    // after a rewind; else a DataError, since the two readings (the check,
    // then the conversion) would see different files.
    bool Rewind() override;
    // A regular file's size; nothing for a pipe or device.
    std::optional<std::uint64_t> SizeHint() const override;
    // Keeps what is read from a pipe or terminal in an anonymous temporary
    // file as it is read, so that the input can be read again; regular
    // files are left as they are. The first reading streams: nothing waits
    // for the end of the pipe.
    void SpoolIfUnseekable();

    // For --in-place: waits for an exclusive lock on the
    // file (platform::LockForReplacing), which another run replacing it holds until its new file is in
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
    // Where bytes read are counted, for progress; either may be null. A
    // rewind takes back what `position` counted, so it shows how far the
    // current reading is; `total` counts every reading.
    void CountInto(std::atomic<std::uint64_t> *position, std::atomic<std::uint64_t> *total) {
        counter_ = position;
        total_ = total;
    }

private:
    using Identity = platform::FileStatus;
    std::size_t ReadFrom(platform::Handle handle, char *into, std::size_t capacity) const;
    void CheckSameAsOpened() const;

    platform::Handle fd_ = platform::kNoHandle;
    bool owned_ = false;
    std::string path_;
    std::unique_ptr<platform::ReplaceLock> lock_;
    std::optional<Identity> locked_;
    std::optional<Identity> opened_;  // of a regular file, which is read again in place
    bool rewound_ = false;
    bool seekable_ = false;
    std::string name_;
    std::atomic<std::uint64_t> *counter_ = nullptr;
    std::atomic<std::uint64_t> *total_ = nullptr;
    std::uint64_t counted_ = 0;  // since the last rewind
    platform::Handle spool_ = platform::kNoHandle;  // what a pipe gave so far, for a rewind
    bool replaying_ = false;     // reading the spool, not the pipe
};

// The size of a regular file at `path`, if it is one.
std::optional<std::uint64_t> RegularFileSize(const std::string &path);

}  // namespace tarvik_convert
