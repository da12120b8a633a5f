/*
 * Gathers output in a temporary file or spool and lets it reach its destination only on Commit.
 * The constructor picks the route by what the path names; Write appends, Claim reserves a stretch
 * for a later WriteAt, and Commit either finishes the temporary file and renames it or copies the
 * spool out. Paths of temporary files also go into a fixed table shared with the signal handler,
 * so that an interrupt can unlink them. An object destroyed without a successful Commit takes its
 * temporary file with it.
 */
#include "output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "errors.h"

namespace tarvik_convert {
namespace {

// Fixed storage, so that a signal handler can unlink without allocating;
// enough for every file of the largest -j at once.
constexpr std::size_t kMaxPending = 512;
// A slot goes from 0 to 1 by compare-exchange, so two threads cannot take the same one, and to 2
// once its path is whole. The handler passes over a slot in state 1, whose path may be half
// copied.
struct PendingSlot {
    std::atomic<int> state{0};  // 0 free, 1 being written, 2 holds a path
    std::array<char, PATH_MAX> path{};
};
std::array<PendingSlot, kMaxPending> g_pending;

// A path that is too long or finds no free slot goes unregistered: the destructor still removes
// that file, the signal handler does not.
void Remember(const std::string &path) {
    if (path.size() >= PATH_MAX) return;
    for (PendingSlot &slot : g_pending) {
        // Set anew for each slot, since a failed exchange stores the state it found here.
        int free = 0;
        if (slot.state.compare_exchange_strong(free, 1)) {
            std::memcpy(slot.path.data(), path.c_str(), path.size() + 1);
            slot.state.store(2);
            return;
        }
    }
}

// Called after the unlink or the rename, so the handler knows the path for as long as the file may
// exist.
void Forget(const std::string &path) {
    for (PendingSlot &slot : g_pending) {
        if (slot.state.load() == 2 && path == slot.path.data()) {
            slot.state.store(0);
            return;
        }
    }
}

// Runs in signal context, where POSIX permits unlink, signal and raise but not allocation. With
// the default action back in place, raising the signal again ends the process by that signal, so
// its parent sees the true cause.
extern "C" void RemovePendingAndDie(int signal_number) {
    for (PendingSlot &slot : g_pending) {
        if (slot.state.load() == 2) unlink(slot.path.data());
    }
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

std::string SystemError(const std::string &what) { return what + ": " + std::strerror(errno); }

mode_t NewFileMode() {
    // umask can only be read by setting it, so it is put straight back, and the static makes this
    // happen once. A mask of 022 gives 0644.
    static const mode_t mask = [] {
        const mode_t m = umask(0);
        umask(m);
        return m;
    }();
    return 0666 & ~mask;
}

// ".NAME.tarvik-XXXXXX" beside the target, within NAME_MAX however long NAME
// is: mkstemp's six letters keep it unique, so the name part may be cut
// (never inside a UTF-8 character, so listings stay readable).
std::string TemporaryPattern(const std::string &directory, const std::string &name) {
    static constexpr std::string_view kSuffix = ".tarvik-XXXXXX";
    long limit = pathconf(directory.c_str(), _PC_NAME_MAX);
    if (limit <= 0) limit = NAME_MAX;
    // One byte for the leading dot and 14 for the suffix. A limit of 255 leaves 240 for the name,
    // so a name of 250 bytes is cut to 240 or slightly less.
    const long fixed = 1 + static_cast<long>(kSuffix.size());
    const auto room = static_cast<std::size_t>(std::max(limit - fixed, 1L));
    std::size_t keep = std::min(name.size(), room);
    // name[keep] is the first byte dropped. If a three-byte character starts at byte 239 and the
    // cut is at 240, that byte is a continuation byte and the cut moves back to 239.
    if (keep < name.size()) {
        while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
    }
    return directory + "/." + name.substr(0, keep) + std::string(kSuffix);
}

bool NotSupported(int error) { return error == ENOTSUP || error == EOPNOTSUPP; }

// The extended attributes of `from` (ACLs are system.posix_acl_*) onto `to`.
// A file system without them, or a namespace this user may not set
// (security.*, trusted.*), is no error; any other failure is.
void CopyExtendedAttributes(const std::string &from, int to, const std::string &name) {
    std::vector<char> names;
    // Asks for the length, then for the list. An attribute added between the two calls can make
    // the second fail with ERANGE, and the loop then asks again.
    for (;;) {
        const ssize_t size = listxattr(from.c_str(), nullptr, 0);
        if (size < 0 && NotSupported(errno)) return;
        if (size < 0) throw DataError(name, SystemError("cannot read its extended attributes"));
        if (size == 0) return;
        names.resize(static_cast<std::size_t>(size));
        const ssize_t got = listxattr(from.c_str(), names.data(), names.size());
        if (got >= 0) {
            names.resize(static_cast<std::size_t>(got));
            break;
        }
        if (errno != ERANGE) throw DataError(name, SystemError("cannot read its extended attributes"));
    }
    std::vector<char> value;
    for (std::size_t at = 0; at < names.size(); at += std::strlen(names.data() + at) + 1) {
        const char *attribute = names.data() + at;
        ssize_t size = getxattr(from.c_str(), attribute, nullptr, 0);
        if (size >= 0) {
            value.resize(static_cast<std::size_t>(size));
            size = getxattr(from.c_str(), attribute, value.data(), value.size());
        }
        if (size < 0 && errno == ENODATA) continue;  // removed meanwhile
        if (size < 0) {
            throw DataError(name, SystemError(std::string("cannot read its extended attribute ") +
                                              attribute));
        }
        if (fsetxattr(to, attribute, value.data(), static_cast<std::size_t>(size), 0) == 0) continue;
        // EPERM and EACCES are forgiven for these two prefixes alone. For a user.* attribute or an
        // ACL they mean a loss the caller must hear about.
        const bool privileged = std::strncmp(attribute, "security.", 9) == 0 ||
                                std::strncmp(attribute, "trusted.", 8) == 0;
        if (NotSupported(errno) || (privileged && (errno == EPERM || errno == EACCES))) continue;
        throw DataError(name, SystemError(std::string("cannot keep its extended attribute ") +
                                          attribute));
    }
}

}  // namespace

int OpenSpoolFile(const std::string &name) {
    const char *tmpdir = getenv("TMPDIR");
    const std::string directory = tmpdir != nullptr && *tmpdir == '/' ? tmpdir : "/tmp";
#ifdef O_TMPFILE
    const int fd = open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
#endif
    std::string pattern = directory + "/tarvik-convert-XXXXXX";
    const int spool = mkostemp(pattern.data(), O_CLOEXEC);
    if (spool < 0) throw DataError(name, SystemError("cannot create a spool file in " + directory));
    // Unlinked while open: the name goes at once, and the kernel frees the data when the last
    // descriptor closes, even if the process is killed.
    unlink(pattern.c_str());
    return spool;
}

// write may take fewer bytes than asked, so the loop goes on from where it stopped. After EINTR
// nothing was written and the same call is repeated.
void WriteAll(int fd, std::string_view bytes, const std::string &name) {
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

namespace {

void PWriteAll(int fd, std::string_view bytes, std::uint64_t offset, const std::string &name) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote =
            pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (wrote < 0) {
            if (errno == EINTR) continue;
            throw DataError(name, SystemError("cannot write"));
        }
        done += static_cast<std::size_t>(wrote);
    }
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

PendingOutput::PendingOutput(const std::string &path) : path_(path), target_(path) {
    if (path == "-") {
        kind_ = Kind::kStandardOutput;
        fd_ = OpenSpoolFile("standard output");
        return;
    }
    struct stat status {};
    exists_ = stat(path.c_str(), &status) == 0;
    struct stat link {};
    if (lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        // Replace the file the link names and keep the link.
        std::error_code error;
        target_ = std::filesystem::weakly_canonical(path, error).string();
        if (error) throw DataError(path, "cannot resolve the symbolic link: " + error.message());
    }
    if (exists_ && S_ISDIR(status.st_mode)) throw DataError(path, "is a directory");
    if (exists_ && !S_ISREG(status.st_mode)) {
        // A device or a pipe (/dev/null, a FIFO) is written, never replaced.
        kind_ = Kind::kDevice;
        fd_ = OpenSpoolFile(path);
        return;
    }
    // 07777 takes in the set-id and sticky bits as well as the permissions. Finish applies the
    // mode; until then the file has the 0600 that mkostemp gives it.
    mode_ = exists_ ? (status.st_mode & 07777) : NewFileMode();
    owner_ = status.st_uid;
    group_ = status.st_gid;

    const std::filesystem::path target(target_);
    const std::string parent = target.parent_path().string();
    // A bare name such as out.txt has an empty parent. The temporary file must lie in the target's
    // own directory, since rename does not cross file systems.
    const std::string directory = parent.empty() ? std::string(".") : parent;
    std::string pattern = TemporaryPattern(directory, target.filename().string());
    fd_ = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0) throw DataError(path, SystemError("cannot create a file in " + directory));
    temporary_ = pattern;
    Remember(temporary_);
    writeback_ = std::make_unique<Writeback>(fd_);
}

PendingOutput::~PendingOutput() {
    if (forgetting_.joinable()) forgetting_.join();
    writeback_.reset();  // before its file is closed
    if (fd_ >= 0) close(fd_);
    if (!temporary_.empty() && !committed_) {
        unlink(temporary_.c_str());
        Forget(temporary_);
    }
}

void PendingOutput::Write(std::string_view bytes) {
    // Written at end_ rather than at the descriptor's offset, so appended bytes land behind
    // claimed stretches that are still unfilled.
    PWriteAll(fd_, bytes, end_, path_);
    end_ += bytes.size();
    if (writeback_) writeback_->Wrote(bytes.size());
}

// With end_ at 100, Claim(40) returns 100 and the next Write starts at 140; the caller fills 100
// to 139 through WriteAt. end_ is a plain integer, so Claim and Write must not run at the same
// time on different threads.
std::int64_t PendingOutput::Claim(std::size_t size) {
    const std::uint64_t at = end_;
    end_ += size;
    return static_cast<std::int64_t>(at);
}

void PendingOutput::WriteAt(std::uint64_t offset, std::string_view bytes) {
    PWriteAll(fd_, bytes, offset, path_);
    if (writeback_) writeback_->Wrote(bytes.size());
}

bool PendingOutput::Restart() {
    // end_ goes back together with the file's length, or the next Write would leave a hole at the
    // start.
    end_ = 0;
    if (writeback_) writeback_->Reset();
    return ftruncate(fd_, 0) == 0;
}

void PendingOutput::Finish() {
    // Owner first: a chown clears the set-id bits (and file capabilities), so
    // the mode and the attributes go on after it.
    if (exists_ && getuid() == 0) {
        // Replacing someone's file as root must not hand it to root.
        if (fchown(fd_, owner_, group_) != 0) {
            throw DataError(path_, SystemError("cannot keep the file's owner"));
        }
    } else if (exists_) {
        // A user may give the file any group they belong to; if not this
        // one, the file keeps the group it was made with, as a copy would.
        struct stat made {};
        if (fstat(fd_, &made) == 0 && made.st_gid != group_ &&
            fchown(fd_, static_cast<uid_t>(-1), group_) != 0 && errno != EPERM) {
            throw DataError(path_, SystemError("cannot keep the file's group"));
        }
    }
    // The mode last: setting an ACL may drop set-gid for a user outside the
    // group, and the chmod puts it back where the kernel allows.
    if (exists_) CopyExtendedAttributes(target_, fd_, path_);
    if (fchmod(fd_, mode_) != 0) throw DataError(path_, SystemError("cannot set permissions"));
    writeback_.reset();
    // Comes before the rename, so that after a crash the target's name does not lead to data that
    // had not reached the disk.
    if (fsync(fd_) != 0) throw DataError(path_, SystemError("cannot write"));
    const int fd = fd_;
    // Cleared first, so the destructor does not close the same number again when close reports an
    // error.
    fd_ = -1;
    if (close(fd) != 0) throw DataError(path_, SystemError("cannot write"));
}

void PendingOutput::ForgetReplacedFile() {
    if (kind_ != Kind::kFile || !exists_ || forgetting_.joinable()) return;
    const int fd = open(target_.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;  // only a cost: the rename frees it then
    const auto forget = [fd] {
        posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        close(fd);
    };
    try {
        forgetting_ = std::thread(forget);
    } catch (const std::system_error &) {
        close(fd);
    }
}

void PendingOutput::Commit(const std::function<void()> &beforeReplacing) {
    if (forgetting_.joinable()) forgetting_.join();
    if (kind_ == Kind::kFile) {
        Finish();
        // The data is synced and the descriptor closed by now. If this throws, committed_ is still
        // false and the destructor unlinks the temporary file.
        if (beforeReplacing) beforeReplacing();
        if (rename(temporary_.c_str(), target_.c_str()) != 0) {
            throw DataError(path_, SystemError("cannot replace"));
        }
        Forget(temporary_);
        committed_ = true;
        return;
    }
    const bool toStandardOutput = kind_ == Kind::kStandardOutput;
    const std::string name = toStandardOutput ? "standard output" : path_;
    int target = STDOUT_FILENO;
    if (!toStandardOutput) {
        target = open(path_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (target < 0) throw DataError(path_, SystemError("cannot open"));
    }
    try {
        if (lseek(fd_, 0, SEEK_SET) != 0) throw DataError(name, SystemError("cannot read back"));
        std::vector<char> block(std::size_t{1} << 20);
        for (;;) {
            const ssize_t got = read(fd_, block.data(), block.size());
            if (got < 0) {
                if (errno == EINTR) continue;
                throw DataError(name, SystemError("cannot read back"));
            }
            if (got == 0) break;
            WriteAll(target, {block.data(), static_cast<std::size_t>(got)}, name);
        }
    } catch (...) {
        if (!toStandardOutput) close(target);
        throw;
    }
    if (!toStandardOutput) close(target);
    committed_ = true;
}

}  // namespace tarvik_convert
