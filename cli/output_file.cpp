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
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "errors.h"
#include "sha256.h"
#include "shared_sync.h"

namespace tarvik_convert {
namespace {

// Fixed storage, so that a signal handler can unlink without allocating;
// enough for every file of the largest -j at once.
constexpr std::size_t kMaxPending = kMaxPendingOutputs;
struct PendingSlot {
    std::atomic<int> state{0};  // 0 free, 1 being written, 2 holds a path
    std::array<char, PATH_MAX> path{};
};
std::array<PendingSlot, kMaxPending> g_pending;

// The slot now holding `path`, or -1 (a path too long, every slot taken).
int Remember(const std::string &path) {
    if (path.size() >= PATH_MAX) return -1;
    for (std::size_t i = 0; i < g_pending.size(); ++i) {
        PendingSlot &slot = g_pending[i];
        int free = 0;
        if (slot.state.compare_exchange_strong(free, 1)) {
            std::memcpy(slot.path.data(), path.c_str(), path.size() + 1);
            slot.state.store(2);
            return static_cast<int>(i);
        }
    }
    return -1;
}

// By its slot: reading the paths of other slots would race with the threads
// that take them over.
void Forget(int slot) {
    if (slot >= 0) g_pending[static_cast<std::size_t>(slot)].state.store(0);
}

extern "C" void RemovePendingAndDie(int signal_number) {
    for (PendingSlot &slot : g_pending) {
        if (slot.state.load() == 2) unlink(slot.path.data());
    }
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

std::string SystemError(const std::string &what) { return what + ": " + std::strerror(errno); }

mode_t NewFileMode() {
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
    const long fixed = 1 + static_cast<long>(kSuffix.size());
    const auto room = static_cast<std::size_t>(std::max(limit - fixed, 1L));
    std::size_t keep = std::min(name.size(), room);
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
        const bool privileged = std::strncmp(attribute, "security.", 9) == 0 ||
                                std::strncmp(attribute, "trusted.", 8) == 0;
        if (NotSupported(errno) || (privileged && (errno == EPERM || errno == EACCES))) continue;
        throw DataError(name, SystemError(std::string("cannot keep its extended attribute ") +
                                          attribute));
    }
}

}  // namespace

std::string SpoolDirectory() {
    const char *tmpdir = getenv("TMPDIR");
    return tmpdir != nullptr && *tmpdir == '/' ? tmpdir : "/tmp";
}

int OpenSpoolFile(const std::string &name) {
    const std::string directory = SpoolDirectory();
#ifdef O_TMPFILE
    const int fd = open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
#endif
    std::string pattern = directory + "/tarvik-convert-XXXXXX";
    const int spool = mkostemp(pattern.data(), O_CLOEXEC);
    if (spool < 0) throw DataError(name, SystemError("cannot create a spool file in " + directory));
    unlink(pattern.c_str());
    return spool;
}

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

void PWriteAll(int fd, std::string_view bytes, std::uint64_t offset, const std::string &name,
               const std::string &what) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote =
            pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (wrote < 0) {
            if (errno == EINTR) continue;
            throw DataError(name, SystemError(what));
        }
        done += static_cast<std::size_t>(wrote);
    }
}

// N when `path` reads as a name of this process's descriptor N.
std::optional<int> DescriptorName(const std::string &path) {
    const std::string normal = std::filesystem::path(path).lexically_normal().string();
    if (normal == "/dev/stdin") return 0;
    if (normal == "/dev/stdout") return 1;
    if (normal == "/dev/stderr") return 2;
    const std::string own = "/proc/" + std::to_string(getpid()) + "/fd/";
    for (const std::string_view prefix : {std::string_view("/dev/fd/"), std::string_view("/proc/self/fd/"),
                                          std::string_view("/proc/thread-self/fd/"), std::string_view(own)}) {
        if (normal.size() <= prefix.size() || normal.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string_view digits = std::string_view(normal).substr(prefix.size());
        if (digits.size() > 9 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return std::nullopt;
        }
        return std::stoi(std::string(digits));
    }
    return std::nullopt;
}

// The descriptor a path names by name, directly or through symbolic links
// (/dev/stdout is one to /proc/self/fd/1).
std::optional<int> NamedDescriptor(const std::string &path) {
    std::error_code error;
    std::filesystem::path at = std::filesystem::absolute(path, error);
    if (error) return std::nullopt;
    for (int hops = 0; hops < 40; ++hops) {
        if (const auto named = DescriptorName(at.string())) return named;
        std::array<char, PATH_MAX> link{};
        const ssize_t size = readlink(at.c_str(), link.data(), link.size());
        if (size <= 0 || static_cast<std::size_t>(size) >= link.size()) return std::nullopt;
        const std::filesystem::path next(std::string(link.data(), static_cast<std::size_t>(size)));
        at = next.is_absolute() ? next : at.parent_path() / next;
    }
    return std::nullopt;
}

bool OpenForWriting(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags == -1) return false;
#ifdef O_PATH
    if ((flags & O_PATH) != 0) return false;
#endif
    return (flags & O_ACCMODE) != O_RDONLY;
}

// The process's own descriptor that `path` stands for: one it names (closed
// or read-only ones included, which the caller refuses), or a standard
// descriptor open for writing on the very file the path names (a log that
// standard output is appended to, given by its name).
std::optional<int> OwnDescriptor(const std::string &path) {
    if (path == "-") return STDOUT_FILENO;
    if (const auto named = NamedDescriptor(path)) return named;
    struct stat file {};
    if (stat(path.c_str(), &file) != 0) return std::nullopt;
    for (const int fd : {STDOUT_FILENO, STDERR_FILENO, STDIN_FILENO}) {
        struct stat open {};
        if (fstat(fd, &open) == 0 && open.st_dev == file.st_dev && open.st_ino == file.st_ino &&
            OpenForWriting(fd)) {
            return fd;
        }
    }
    return std::nullopt;
}

// An errno, or 0 when the directory is synced (or may not be opened by this
// user, which leaves it to the file system's own schedule).
int SyncDirectory(const std::string &directory) {
    const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno == EACCES || errno == EPERM ? 0 : errno;
    int failed = 0;
    // EINVAL: a file system that has nothing to sync for a directory.
    if (fsync(fd) != 0 && errno != EINVAL) failed = errno;
    close(fd);
    return failed;
}

// A directory sync begun after the renames into it covers them, whichever
// job's it is: the jobs of a run writing into one directory share them. A
// shared one that fails is tried again alone, for the error of its own.
int SyncDirectoryShared(const std::string &directory) {
    if (SyncBegunAfterNow("directory " + directory, [&directory] { return SyncDirectory(directory); }) == 0) {
        return 0;
    }
    return SyncDirectory(directory);
}

#ifdef __linux__
// The file system's cache flushed once for the new files of every job that
// waits at the same time, in place of an fsync (and a flush) each. syncfs
// writes the inodes it has synced after its own flush (ext4 without a
// journal), so an fdatasync of one file, which flushes, follows it.
int SyncFileSystemShared(int fd, dev_t system) {
    return SyncBegunAfterNow("file system " + std::to_string(system), [fd] {
        if (syncfs(fd) != 0 || fdatasync(fd) != 0) return errno;
        return 0;
    });
}

// After a syncfs: waits for what of the file may still be under way and
// reports a failed write of its pages, against this file alone, whichever
// sync met it (an error one syncfs has seen, the next one would not report).
bool CheckedWrittenBack(int fd) {
    return sync_file_range(fd, 0, 0,
                           SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER) == 0;
}
#endif

}  // namespace

std::string DescriptorTitle(int fd) {
    switch (fd) {
        case 0: return "standard input";
        case 1: return "standard output";
        case 2: return "standard error";
        default: return "descriptor " + std::to_string(fd);
    }
}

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

PendingOutput::PendingOutput(const std::string &path) : path_(path), name_(path), target_(path) {
    if (const auto own = OwnDescriptor(path)) {
        // Written as it stands, at its offset or appended: never the file
        // behind it replaced, which would lose what else went there.
        kind_ = Kind::kDescriptor;
        descriptor_ = *own;
        name_ = DescriptorTitle(descriptor_);
        if (path != "-" && !OpenForWriting(descriptor_)) {
            // A standard descriptor closed from the start is held by /dev/null
            // opened for reading (main.cpp), so it is refused here too.
            throw DataError(path, "names " + name_ + ", which is not open for writing; nothing written");
        }
        spoolDirectory_ = SpoolDirectory();
        fd_ = OpenSpoolFile(name_);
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
        spoolDirectory_ = SpoolDirectory();
        fd_ = OpenSpoolFile(path);
        return;
    }
    mode_ = exists_ ? (status.st_mode & 07777) : NewFileMode();
    owner_ = status.st_uid;
    group_ = status.st_gid;

    const std::string directory = TargetDirectory();
    std::string pattern =
        TemporaryPattern(directory, std::filesystem::path(target_).filename().string());
    fd_ = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0) throw DataError::System(path, "cannot create a file in " + directory, errno, directory);
    temporary_ = pattern;
    slot_ = Remember(temporary_);
    writeback_ = std::make_unique<Writeback>(fd_);
}

PendingOutput::~PendingOutput() {
    if (forgetting_.joinable()) forgetting_.join();
    writeback_.reset();  // before its file is closed
    if (fd_ >= 0) close(fd_);
    if (!temporary_.empty() && !committed_) {
        unlink(temporary_.c_str());
        Forget(std::exchange(slot_, -1));
    }
}

std::string PendingOutput::TargetDirectory() const {
    const std::string parent = std::filesystem::path(target_).parent_path().string();
    return parent.empty() ? std::string(".") : parent;
}

void PendingOutput::Write(std::string_view bytes) {
    WriteAt(end_, bytes);
    end_ += bytes.size();
}

std::int64_t PendingOutput::Claim(std::size_t size) {
    const std::uint64_t at = end_;
    end_ += size;
    return static_cast<std::int64_t>(at);
}

void PendingOutput::WriteAt(std::uint64_t offset, std::string_view bytes) {
    // A spool that fills up is the temporary directory's fault, not the target's.
    PWriteAll(fd_, bytes, offset, name_,
              spoolDirectory_.empty() ? "cannot write"
                                      : "cannot write its spool file in " + spoolDirectory_);
    if (writeback_) writeback_->Wrote(bytes.size());
}

std::string PendingOutput::Sha256() const {
    tarvik_convert::Sha256 hash;
    std::vector<char> block(1 << 20);
    for (std::uint64_t at = 0; at < end_;) {
        const ssize_t got = pread(fd_, block.data(), std::min<std::uint64_t>(block.size(), end_ - at),
                                  static_cast<off_t>(at));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) throw DataError(path_, SystemError("cannot read back what was written"));
        hash.Update({block.data(), static_cast<std::size_t>(got)});
        at += static_cast<std::uint64_t>(got);
    }
    return hash.Hex();
}

bool PendingOutput::Restart() {
    end_ = 0;
    if (writeback_) writeback_->Reset();
    return ftruncate(fd_, 0) == 0;
}

void PendingOutput::Prepare() {
    if (forgetting_.joinable()) forgetting_.join();
    if (kind_ != Kind::kFile) return;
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
}

std::vector<std::optional<DataError>> PendingOutput::MakeDurable(const std::vector<PendingOutput *> &files) {
    std::vector<std::optional<DataError>> failed(files.size());
#ifdef __linux__
    std::vector<std::pair<dev_t, bool>> shared;  // file system -> its shared sync succeeded
#endif
    // One file alone is fsynced: that flushes the disk as often, and a
    // syncfs would also write what other programs left dirty.
    const bool share = files.size() > 1;
    for (std::size_t i = 0; i < files.size(); ++i) {
        PendingOutput &file = *files[i];
        bool synced = false;
#ifdef __linux__
        struct stat status {};
        if (share && fstat(file.fd_, &status) == 0) {
            auto system = std::find_if(shared.begin(), shared.end(),
                                       [&status](const auto &known) { return known.first == status.st_dev; });
            if (system == shared.end()) {
                shared.emplace_back(status.st_dev, SyncFileSystemShared(file.fd_, status.st_dev) == 0);
                system = shared.end() - 1;
            }
            if (system->second && !CheckedWrittenBack(file.fd_)) {
                failed[i].emplace(file.path_, SystemError("cannot write"));
                continue;
            }
            synced = system->second;
        }
#endif
        if (!synced && fsync(file.fd_) != 0) {
            failed[i].emplace(file.path_, SystemError("cannot write"));
            continue;
        }
        if (close(std::exchange(file.fd_, -1)) != 0) failed[i].emplace(file.path_, SystemError("cannot write"));
    }
    return failed;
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

void PendingOutput::Publish() {
    if (kind_ == Kind::kFile) {
        if (rename(temporary_.c_str(), target_.c_str()) != 0) {
            throw DataError::System(path_, "cannot replace", errno, target_);
        }
        Forget(std::exchange(slot_, -1));
        committed_ = true;
        return;
    }
    int target = descriptor_;
    if (kind_ == Kind::kDevice) {
        target = open(path_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (target < 0) throw DataError::System(path_, "cannot open", errno, path_);
    }
    try {
        if (lseek(fd_, 0, SEEK_SET) != 0) {
            throw DataError(name_, SystemError("cannot read back its spool file"));
        }
        std::vector<char> block(std::size_t{1} << 20);
        for (;;) {
            const ssize_t got = read(fd_, block.data(), block.size());
            if (got < 0) {
                if (errno == EINTR) continue;
                throw DataError(name_, SystemError("cannot read back its spool file"));
            }
            if (got == 0) break;
            WriteAll(target, {block.data(), static_cast<std::size_t>(got)}, name_);
        }
    } catch (...) {
        if (kind_ == Kind::kDevice) close(target);
        throw;
    }
    if (kind_ == Kind::kDevice) close(target);
    committed_ = true;
}

void PendingOutput::Commit(const std::function<void()> &beforeReplacing) {
    CommitOutputs({this}, beforeReplacing);
}

void CommitOutputs(std::initializer_list<PendingOutput *> outputs,
                   const std::function<void()> &beforeReplacing) {
    const auto failed = CommitOutputGroups({OutputGroup{outputs, beforeReplacing}});
    if (failed.front()) throw *failed.front();
}

std::vector<std::optional<DataError>> CommitOutputGroups(const std::vector<OutputGroup> &groups) {
    std::vector<std::optional<DataError>> failed(groups.size());
    for (std::size_t g = 0; g < groups.size(); ++g) {
        try {
            for (PendingOutput *output : groups[g].outputs) {
                if (output != nullptr) output->Prepare();
            }
        } catch (const DataError &error) {
            failed[g] = error;
        }
    }
    std::vector<PendingOutput *> files;
    std::vector<std::size_t> groupOf;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        for (PendingOutput *output : groups[g].outputs) {
            if (failed[g] || output == nullptr || !output->Renamed()) continue;
            files.push_back(output);
            groupOf.push_back(g);
        }
    }
    const auto unsynced = PendingOutput::MakeDurable(files);
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (unsynced[i] && !failed[groupOf[i]]) failed[groupOf[i]] = unsynced[i];
    }

    struct Renamed {
        std::string directory;
        std::size_t group;
        const PendingOutput *output;
    };
    std::vector<Renamed> renamed;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        if (failed[g]) continue;
        try {
            if (groups[g].beforeReplacing) groups[g].beforeReplacing();
            // A descriptor or device can still refuse bytes (a full disk, a
            // reader gone), so they are written while every file is still as it was.
            for (PendingOutput *output : groups[g].outputs) {
                if (output != nullptr && !output->Renamed()) output->Publish();
            }
        } catch (const DataError &error) {
            failed[g] = error;
            continue;
        }
        std::string done;
        for (PendingOutput *output : groups[g].outputs) {
            if (output == nullptr || !output->Renamed()) continue;
            try {
                output->Publish();
                renamed.push_back({output->TargetDirectory(), g, output});
                done += (done.empty() ? "" : ", ") + output->Name();
            } catch (const DataError &error) {
                // Only a rename is left to fail here, and no earlier one can be undone.
                failed[g].emplace(done.empty() ? DataError("", error.what())
                                               : DataError("", std::string(error.what()) + " (" + done +
                                                                   " already in place)"));
                break;
            }
        }
    }
    std::vector<std::string> synced;
    for (const Renamed &first : renamed) {
        if (std::find(synced.begin(), synced.end(), first.directory) != synced.end()) continue;
        synced.push_back(first.directory);
        const int error = SyncDirectoryShared(first.directory);
        if (error == 0) continue;
        for (const Renamed &into : renamed) {
            if (into.directory != first.directory || failed[into.group]) continue;
            failed[into.group].emplace(into.output->Name(),
                                       "written and in place, but its directory " + into.directory +
                                           " could not be synced (" + std::strerror(error) +
                                           "), so a power cut may yet lose its new name");
        }
    }
    return failed;
}

}  // namespace tarvik_convert
