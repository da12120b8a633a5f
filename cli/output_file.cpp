#include "output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "errors.h"

namespace tarvik_convert {
namespace {

// Fixed storage, so that a signal handler can unlink without allocating.
constexpr std::size_t kMaxPending = 4;
std::array<std::array<char, PATH_MAX>, kMaxPending> g_pending{};

void Remember(const std::string &path) {
    for (auto &slot : g_pending) {
        if (slot[0] == '\0' && path.size() < slot.size()) {
            std::memcpy(slot.data(), path.c_str(), path.size() + 1);
            return;
        }
    }
}

void Forget(const std::string &path) {
    for (auto &slot : g_pending) {
        if (path == slot.data()) slot[0] = '\0';
    }
}

extern "C" void RemovePendingAndDie(int signal_number) {
    for (auto &slot : g_pending) {
        if (slot[0] != '\0') unlink(slot.data());
    }
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

std::string SystemError(const std::string &what) { return what + ": " + std::strerror(errno); }

void WriteAll(int fd, const std::string &bytes, const std::string &name) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0) {
            if (errno == EINTR) continue;
            throw DataError(name, SystemError("cannot write"));
        }
        done += static_cast<std::size_t>(wrote);
    }
}

mode_t NewFileMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace

void RemovePendingOutputsOnSignals() {
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        ::signal(signal_number, RemovePendingAndDie);
    }
}

bool SameFile(const std::string &a, const std::string &b) {
    struct stat first {
    }, second{};
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

PendingOutput::PendingOutput(const std::string &path, const std::string &bytes)
    : path_(path), target_(path) {
    if (path == "-") {
        kind_ = Kind::kStandardOutput;
        bytes_ = bytes;
        return;
    }
    struct stat status {};
    const bool exists = stat(path.c_str(), &status) == 0;
    struct stat link {};
    if (lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        // Replace the file the link names and keep the link.
        std::error_code error;
        target_ = std::filesystem::weakly_canonical(path, error).string();
        if (error) throw DataError(path, "cannot resolve the symbolic link: " + error.message());
    }
    if (exists && S_ISDIR(status.st_mode)) throw DataError(path, "is a directory");
    if (exists && !S_ISREG(status.st_mode)) {
        // A device or a pipe (/dev/null, a FIFO) is written, never replaced.
        kind_ = Kind::kDevice;
        bytes_ = bytes;
        return;
    }

    const std::filesystem::path target(target_);
    const std::string parent = target.parent_path().string();
    const std::string directory = parent.empty() ? std::string(".") : parent;
    std::string pattern = directory + "/." + target.filename().string() + ".tarvik-XXXXXX";
    const int fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) throw DataError(path, SystemError("cannot create a file in " + directory));
    temporary_ = pattern;
    Remember(temporary_);
    try {
        WriteAll(fd, bytes, path);
        const mode_t mode = exists ? (status.st_mode & 07777) : NewFileMode();
        if (fchmod(fd, mode) != 0) throw DataError(path, SystemError("cannot set permissions"));
        if (exists && getuid() == 0) {
            // Replacing someone's file as root must not hand it to root.
            if (fchown(fd, status.st_uid, status.st_gid) != 0) {
                throw DataError(path, SystemError("cannot keep the file's owner"));
            }
        }
        if (fsync(fd) != 0) throw DataError(path, SystemError("cannot write"));
    } catch (...) {
        close(fd);
        throw;
    }
    if (close(fd) != 0) throw DataError(path, SystemError("cannot write"));
}

PendingOutput::~PendingOutput() {
    if (!temporary_.empty() && !committed_) {
        unlink(temporary_.c_str());
        Forget(temporary_);
    }
}

void PendingOutput::Commit() {
    switch (kind_) {
        case Kind::kStandardOutput:
            WriteAll(STDOUT_FILENO, bytes_, "standard output");
            break;
        case Kind::kDevice: {
            const int fd = open(path_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
            if (fd < 0) throw DataError(path_, SystemError("cannot open"));
            try {
                WriteAll(fd, bytes_, path_);
            } catch (...) {
                close(fd);
                throw;
            }
            close(fd);
            break;
        }
        case Kind::kFile:
            if (rename(temporary_.c_str(), target_.c_str()) != 0) {
                throw DataError(path_, SystemError("cannot replace"));
            }
            Forget(temporary_);
            break;
    }
    committed_ = true;
}

}  // namespace tarvik_convert
