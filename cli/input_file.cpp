/*
 * Wraps one input, a path or standard input, as a byte source that can be read more than once. A
 * regular file is read again by seeking; other input has to be copied into a spool while it is
 * first read, and a rewind then replays that copy before going on with the source. The status
 * taken at opening, or again once the lock is held, is what later checks compare against, so a
 * file that changes between readings ends in a DataError. Spooling and locking both belong before
 * the first read.
 */
#include "input_file.h"

#include <cerrno>
#include <cstring>

#include <utility>
#include <vector>

#include "errors.h"
#include "output_file.h"

namespace tarvik_convert {
namespace {

using platform::FileStatus;

bool Regular(const std::optional<FileStatus> &status) {
    return status && status->type == FileStatus::Type::kRegular;
}

}  // namespace

InputFile::InputFile(const std::string &path)
    : path_(path), name_(path == "-" ? DescriptorTitle(0) : path) {
    if (path == "-") {
        fd_ = platform::StandardHandle(0);
        const auto status = platform::StatusOf(fd_);
        // A redirected file counts as seekable only from its first byte, because a rewind goes to
        // byte 0 and would otherwise bring in bytes the first reading never gave.
        seekable_ = Regular(status) && platform::AtStart(fd_);
        if (seekable_) opened_ = status;
        return;
    }
    fd_ = platform::OpenForReading(path);
    if (fd_ == platform::kNoHandle) throw DataError::System(name_, "cannot open", platform::LastError(), path_);
    owned_ = true;
    if (const auto status = platform::StatusOf(fd_)) {
        if (status->type == FileStatus::Type::kDirectory) {
            // The destructor does not run when a constructor throws, so the handle is closed here.
            platform::Close(fd_);
            fd_ = platform::kNoHandle;
            throw DataError(name_, "is a directory, not a measurement file");
        }
        seekable_ = Regular(status);
        if (seekable_) opened_ = status;
    }
    platform::ReadingSequentially(fd_);
}

InputFile::~InputFile() {
    // The lock was taken on fd_, so it is released while that handle is still open.
    lock_.reset();
    if (owned_ && fd_ != platform::kNoHandle) platform::Close(fd_);
    if (spool_ != platform::kNoHandle) platform::Close(spool_);
}

std::size_t InputFile::Read(char *into, std::size_t capacity) {
    std::size_t got = 0;
    if (replaying_) {
        // With 10 bytes spooled and a capacity of 4, the replay gives 4, 4 and 2. The next call
        // gets 0 from the spool and reads the source within the same call, since returning that 0
        // would look like the end of the input.
        got = ReadFrom(spool_, into, capacity);
        // Past what the spool holds, the pipe goes on, and what it gives
        // goes on into the spool.
        replaying_ = got > 0;
    }
    if (!replaying_) {
        got = ReadFrom(fd_, into, capacity);
        if (spool_ != platform::kNoHandle) WriteAll(spool_, {into, got}, "the spool of " + name_);
        if (got == 0 && rewound_) CheckSameAsOpened();
    }
    if (counter_ != nullptr) {
        counter_->fetch_add(static_cast<std::uint64_t>(got));
        counted_ += static_cast<std::uint64_t>(got);
    }
    if (total_ != nullptr) total_->fetch_add(static_cast<std::uint64_t>(got));
    return got;
}

std::size_t InputFile::ReadFrom(platform::Handle handle, char *into, std::size_t capacity) const {
    const long long got = platform::Read(handle, into, capacity);
    if (got < 0) throw DataError::System(name_, "cannot read", platform::LastError(), path_);
    return static_cast<std::size_t>(got);
}

bool InputFile::Rewind() {
    if (spool_ != platform::kNoHandle) {
        if (!platform::Rewind(spool_)) return false;
        replaying_ = true;
    } else if (!seekable_ || !platform::Rewind(fd_)) {
        return false;
    } else {
        CheckSameAsOpened();
        rewound_ = true;
    }
    // Takes back only this reading's bytes and zeroes them, so a second rewind subtracts nothing
    // twice.
    if (counter_ != nullptr) counter_->fetch_sub(std::exchange(counted_, 0));
    return true;
}

std::optional<std::uint64_t> InputFile::SizeHint() const {
    if (!seekable_) return std::nullopt;
    const auto status = platform::StatusOf(fd_);
    if (!status) return std::nullopt;
    return status->size;
}

void InputFile::SpoolIfUnseekable() {
    // A second call keeps the existing spool. Bytes read before the first call are not in it and
    // could not be replayed.
    if (seekable_ || spool_ != platform::kNoHandle) return;
    spool_ = OpenSpoolFile(name_);
}

void InputFile::LockForReplacing(const std::function<void()> &waiting) {
    if (!seekable_ || !owned_) return;  // a pipe or device is written, never replaced
    bool told = false;
    for (;;) {
        const auto status = platform::StatusOf(fd_);
        if (!status) throw DataError::System(name_, "cannot read", platform::LastError(), path_);
        // The first try does not wait, so that `waiting` can be called before the blocking one;
        // `told` outlives the loop's rounds and keeps that to one call.
        lock_ = platform::LockForReplacing(fd_, *status, false);
        if (!lock_) {
            if (platform::LastError() != EWOULDBLOCK) {
                throw DataError(name_, "cannot lock: " + platform::ErrorText(platform::LastError()));
            }
            if (!told && waiting) waiting();
            told = true;
            lock_ = platform::LockForReplacing(fd_, *status, true);
            if (!lock_) throw DataError(name_, "cannot lock: " + platform::ErrorText(platform::LastError()));
        }
        // The status is taken again under the lock, as the file may have changed during the wait.
        // Later rewinds compare with this state too.
        locked_ = platform::StatusOf(fd_);
        opened_ = locked_;
        const auto named = platform::StatusOf(path_);
        if (!named) throw DataError::System(name_, "cannot open", platform::LastError(), path_);
        // The size and time too: ReplaceFileW may leave the new file the old one's ID.
        if (locked_ && named->Unchanged(*locked_)) break;
        // Another run put its converted file in place while this one waited.
        lock_.reset();
        // The new file is opened before the old handle is closed, so if opening fails fd_ still
        // holds a valid handle for the destructor.
        const platform::Handle fresh = platform::OpenForReading(path_);
        if (fresh == platform::kNoHandle) {
            throw DataError::System(name_, "cannot open", platform::LastError(), path_);
        }
        platform::Close(fd_);
        fd_ = fresh;
    }
    if (locked_->links > 1) {
        throw DataError(name_, "has " + std::to_string(locked_->links) +
                                   " hard links, and --in-place would leave the other names "
                                   "with the old content; to convert it anyway, write the "
                                   "result with -o to a new file and copy that over this one "
                                   "(cp keeps the links)");
    }
}

void InputFile::CheckSameAsOpened() const {
    if (!opened_) return;
    const auto now = platform::StatusOf(fd_);
    // Standard input has no path to look at; /dev/stdin and the like name the open file.
    const auto named = owned_ ? platform::StatusOf(path_) : now;
    if (!now || !named || !now->Unchanged(*opened_) || !named->Unchanged(*opened_)) {
        throw DataError(name_, std::string(named ? "was changed" : "was removed or renamed") +
                                   " by another program while it was read (it is read more "
                                   "than once: the check, then the conversion); nothing written");
    }
}

void InputFile::CheckUnchanged() const {
    if (!locked_) return;
    // Looks at the path, not fd_: after a replacement the open handle would still show the old
    // file. Without a lock there is nothing to compare, and the call does nothing.
    const auto now = platform::StatusOf(path_);
    if (!now || !now->Unchanged(*locked_)) {
        throw DataError(name_, now ? "was changed by another program while it was converted; "
                                     "left as it is, so that change is not lost"
                                   : "was removed or renamed while it was converted; nothing "
                                     "written");
    }
}

std::optional<std::uint64_t> RegularFileSize(const std::string &path) {
    if (path == "-") return std::nullopt;
    const auto status = platform::StatusOf(path);
    if (!Regular(status)) return std::nullopt;
    return status->size;
}

}  // namespace tarvik_convert
