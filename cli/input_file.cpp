#include "input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <vector>

#include "errors.h"
#include "output_file.h"

namespace tarvik_convert {

InputFile::InputFile(const std::string &path)
    : name_(path == "-" ? "standard input" : path) {
    if (path == "-") {
        fd_ = STDIN_FILENO;
        struct stat status {};
        seekable_ = fstat(fd_, &status) == 0 && S_ISREG(status.st_mode) &&
                    lseek(fd_, 0, SEEK_CUR) == 0;
        return;
    }
    fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0) throw DataError(name_, std::string("cannot open: ") + std::strerror(errno));
    owned_ = true;
    struct stat status {};
    if (fstat(fd_, &status) == 0) {
        if (S_ISDIR(status.st_mode)) {
            close(fd_);
            fd_ = -1;
            throw DataError(name_, "is a directory, not a measurement file");
        }
        seekable_ = S_ISREG(status.st_mode);
    }
#ifdef POSIX_FADV_SEQUENTIAL
    posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
}

InputFile::~InputFile() {
    if (owned_ && fd_ >= 0) close(fd_);
}

std::size_t InputFile::Read(char *into, std::size_t capacity) {
    for (;;) {
        const ssize_t got = read(fd_, into, capacity);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw DataError(name_, std::string("cannot read: ") + std::strerror(errno));
        }
        if (counter_ != nullptr) counter_->fetch_add(static_cast<std::uint64_t>(got));
        return static_cast<std::size_t>(got);
    }
}

bool InputFile::Rewind() {
    return seekable_ && lseek(fd_, 0, SEEK_SET) == 0;
}

void InputFile::SpoolIfUnseekable() {
    if (seekable_) return;
    const int spool = OpenSpoolFile(name_);
    std::vector<char> block(std::size_t{1} << 20);
    try {
        for (;;) {
            const std::size_t got = Read(block.data(), block.size());
            if (got == 0) break;
            WriteAll(spool, {block.data(), got}, "the spool of " + name_);
        }
    } catch (...) {
        close(spool);
        throw;
    }
    if (owned_) close(fd_);
    fd_ = spool;
    owned_ = true;
    seekable_ = true;
    if (lseek(fd_, 0, SEEK_SET) != 0) {
        throw DataError(name_, std::string("cannot read back its spool: ") + std::strerror(errno));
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
