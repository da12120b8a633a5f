#include "input_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <utility>
#include <vector>

#include "errors.h"
#include "output_file.h"

namespace tarvik_convert {

InputFile::InputFile(const std::string &path)
    : path_(path), name_(path == "-" ? DescriptorTitle(STDIN_FILENO) : path) {
    if (path == "-") {
        fd_ = STDIN_FILENO;
        struct stat status {};
        seekable_ = fstat(fd_, &status) == 0 && S_ISREG(status.st_mode) &&
                    lseek(fd_, 0, SEEK_CUR) == 0;
        if (seekable_) opened_ = IdentityOf(fd_, "");
        return;
    }
    fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0) throw DataError::System(name_, "cannot open", errno, path_);
    owned_ = true;
    struct stat status {};
    if (fstat(fd_, &status) == 0) {
        if (S_ISDIR(status.st_mode)) {
            close(fd_);
            fd_ = -1;
            throw DataError(name_, "is a directory, not a measurement file");
        }
        seekable_ = S_ISREG(status.st_mode);
        if (seekable_) opened_ = IdentityOf(fd_, "");
    }
#ifdef POSIX_FADV_SEQUENTIAL
    posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
}

InputFile::~InputFile() {
    if (owned_ && fd_ >= 0) close(fd_);
    if (spool_ >= 0) close(spool_);
}

std::size_t InputFile::Read(char *into, std::size_t capacity) {
    std::size_t got = 0;
    if (replaying_) {
        got = ReadFrom(spool_, into, capacity);
        // Past what the spool holds, the pipe goes on, and what it gives
        // goes on into the spool.
        replaying_ = got > 0;
    }
    if (!replaying_) {
        got = ReadFrom(fd_, into, capacity);
        if (spool_ >= 0) WriteAll(spool_, {into, got}, "the spool of " + name_);
        if (got == 0 && rewound_) CheckSameAsOpened();
    }
    if (counter_ != nullptr) {
        counter_->fetch_add(static_cast<std::uint64_t>(got));
        counted_ += static_cast<std::uint64_t>(got);
    }
    if (total_ != nullptr) total_->fetch_add(static_cast<std::uint64_t>(got));
    return got;
}

std::size_t InputFile::ReadFrom(int fd, char *into, std::size_t capacity) const {
    for (;;) {
        const ssize_t got = read(fd, into, capacity);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw DataError::System(name_, "cannot read", errno, path_);
        }
        return static_cast<std::size_t>(got);
    }
}

bool InputFile::Rewind() {
    if (spool_ >= 0) {
        if (lseek(spool_, 0, SEEK_SET) != 0) return false;
        replaying_ = true;
    } else if (!seekable_ || lseek(fd_, 0, SEEK_SET) != 0) {
        return false;
    } else {
        CheckSameAsOpened();
        rewound_ = true;
    }
    if (counter_ != nullptr) counter_->fetch_sub(std::exchange(counted_, 0));
    return true;
}

std::optional<std::uint64_t> InputFile::SizeHint() const {
    struct stat status {};
    if (!seekable_ || fstat(fd_, &status) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(status.st_size);
}

void InputFile::SpoolIfUnseekable() {
    if (seekable_ || spool_ >= 0) return;
    spool_ = OpenSpoolFile(name_);
}

// Of the open file when `path` is empty, else of what the path names now.
std::optional<InputFile::Identity> InputFile::IdentityOf(int fd, const std::string &path) {
    struct stat status {};
    if ((path.empty() ? fstat(fd, &status) : stat(path.c_str(), &status)) != 0) return std::nullopt;
    return Identity{status.st_dev, status.st_ino, status.st_size, status.st_mtim.tv_sec,
                    status.st_mtim.tv_nsec};
}

void InputFile::LockForReplacing(const std::function<void()> &waiting) {
    if (!seekable_ || !owned_) return;  // a pipe or device is written, never replaced
    bool told = false;
    for (;;) {
        for (int how = LOCK_EX | LOCK_NB; flock(fd_, how) != 0;) {
            if (errno == EWOULDBLOCK && how != LOCK_EX) {
                if (!told && waiting) waiting();
                told = true;
                how = LOCK_EX;
            } else if (errno != EINTR) {
                throw DataError(name_, std::string("cannot lock: ") + std::strerror(errno));
            }
        }
        locked_ = IdentityOf(fd_, "");
        opened_ = locked_;
        const auto named = IdentityOf(-1, path_);
        if (!named) throw DataError::System(name_, "cannot open", errno, path_);
        if (locked_ && named->device == locked_->device && named->inode == locked_->inode) break;
        // Another run put its converted file in place while this one waited.
        const int fresh = open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (fresh < 0) throw DataError::System(name_, "cannot open", errno, path_);
        close(fd_);
        fd_ = fresh;
    }
    struct stat status {};
    if (fstat(fd_, &status) == 0 && status.st_nlink > 1) {
        throw DataError(name_, "has " + std::to_string(status.st_nlink) +
                                   " hard links, and --in-place would leave the other names "
                                   "with the old content; to convert it anyway, write the "
                                   "result with -o to a new file and copy that over this one "
                                   "(cp keeps the links)");
    }
}

void InputFile::CheckSameAsOpened() const {
    if (!opened_) return;
    const auto now = IdentityOf(fd_, "");
    // Standard input has no path to look at; /dev/stdin and the like name the open file.
    const auto named = owned_ ? IdentityOf(-1, path_) : now;
    if (!now || !named || !(*now == *opened_) || !(*named == *opened_)) {
        throw DataError(name_, std::string(named ? "was changed" : "was removed or renamed") +
                                   " by another program while it was read (it is read more "
                                   "than once: the check, then the conversion); nothing written");
    }
}

void InputFile::CheckUnchanged() const {
    if (!locked_) return;
    const auto now = IdentityOf(-1, path_);
    if (!now || !(*now == *locked_)) {
        throw DataError(name_, now ? "was changed by another program while it was converted; "
                                     "left as it is, so that change is not lost"
                                   : "was removed or renamed while it was converted; nothing "
                                     "written");
    }
}

std::optional<std::uint64_t> RegularFileSize(const std::string &path) {
    struct stat status {};
    if (path == "-" || stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(status.st_size);
}

}  // namespace tarvik_convert
