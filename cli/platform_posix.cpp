// The platform layer on POSIX systems (platform.h).
//
// Every file offset and size of the program passes through here: 64 bits on
// 32-bit systems too.
#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64
#endif
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <vector>

#include "errors.h"
#include "platform.h"

static_assert(sizeof(off_t) == 8, "files past 2 GiB need a 64-bit off_t");

namespace tarvik_convert::platform {
namespace {

int Fd(Handle handle) { return static_cast<int>(handle); }

FileStatus FromStat(const struct stat &status) {
    FileStatus file;
    file.type = S_ISREG(status.st_mode)   ? FileStatus::Type::kRegular
                : S_ISDIR(status.st_mode) ? FileStatus::Type::kDirectory
                                          : FileStatus::Type::kOther;
    file.volume = static_cast<std::uint64_t>(status.st_dev);
    file.index = static_cast<std::uint64_t>(status.st_ino);
    file.size = static_cast<std::uint64_t>(status.st_size);
    file.modified = static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    file.links = static_cast<std::uint64_t>(status.st_nlink);
    file.mode = static_cast<unsigned>(status.st_mode);
    file.owner = static_cast<unsigned>(status.st_uid);
    file.group = static_cast<unsigned>(status.st_gid);
    return file;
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

void (*g_cleanup)() = nullptr;

extern "C" void CleanUpAndDie(int signal_number) {
    if (g_cleanup != nullptr) g_cleanup();
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

class FlockLock final : public ReplaceLock {};  // released when the file is closed

}  // namespace

int LastError() { return errno; }
std::string ErrorText(int error) { return std::strerror(error); }

// A standard descriptor closed from the start would go to the first file
// opened (a spool, an output), and what is meant for standard output would
// be written into that, lost, with status 0. Each one closed is held by
// /dev/null opened the other way round.
bool PrepareStandardStreams() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free descriptor: `fd`, as the ones below it are open.
        const int held = open("/dev/null", (fd == STDIN_FILENO ? O_WRONLY : O_RDONLY) | O_NOCTTY);
        if (held != fd) return false;
    }
    return true;
}

std::vector<std::string> Arguments(int argc, char **argv) { return {argv, argv + argc}; }

std::optional<std::size_t> OpenFileLimit() {
    struct rlimit open {};
    if (getrlimit(RLIMIT_NOFILE, &open) != 0 || open.rlim_cur == RLIM_INFINITY) return std::nullopt;
    return static_cast<std::size_t>(open.rlim_cur);
}

// The threads' stacks are address space a tight limit (ulimit -v) wants for
// the rows: the default of 8 MiB each, times the workers, left too little for
// their buffers. Nothing the threads run comes near this.
void UseSmallThreadStacks() {
#ifdef __GLIBC__
    constexpr std::size_t kStack = std::size_t{1} << 20;
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return;
    if (pthread_attr_setstacksize(&attributes, kStack) == 0) pthread_setattr_default_np(&attributes);
    pthread_attr_destroy(&attributes);
#endif
}

std::filesystem::path PathOf(const std::string &utf8) { return utf8; }
std::string Utf8(const std::filesystem::path &path) { return path.string(); }
bool EndsInSeparator(const std::string &path) { return !path.empty() && path.back() == '/'; }

Handle StandardHandle(int stream) { return stream; }

Handle OpenForReading(const std::string &path) {
    return open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
}

Handle OpenForWritingDevice(const std::string &path) {
    return open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
}

std::optional<FileStatus> StatusOf(Handle handle) {
    struct stat status {};
    if (fstat(Fd(handle), &status) != 0) return std::nullopt;
    return FromStat(status);
}

std::optional<FileStatus> StatusOf(const std::string &path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return std::nullopt;
    return FromStat(status);
}

bool IsSymbolicLink(const std::string &path) {
    struct stat link {};
    return lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
}

long long Read(Handle handle, char *into, std::size_t capacity) {
    for (;;) {
        const ssize_t got = read(Fd(handle), into, capacity);
        if (got < 0 && errno == EINTR) continue;
        return got;
    }
}

long long ReadAt(Handle handle, char *into, std::size_t capacity, std::uint64_t offset) {
    for (;;) {
        const ssize_t got = pread(Fd(handle), into, capacity, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        return got;
    }
}

bool WriteAll(Handle handle, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = write(Fd(handle), bytes.data() + done, bytes.size() - done);
        if (wrote < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

bool WriteAllAt(Handle handle, std::string_view bytes, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = pwrite(Fd(handle), bytes.data() + done, bytes.size() - done,
                                     static_cast<off_t>(offset + done));
        if (wrote < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

bool AtStart(Handle handle) { return lseek(Fd(handle), 0, SEEK_CUR) == 0; }
bool Rewind(Handle handle) { return lseek(Fd(handle), 0, SEEK_SET) == 0; }
bool Truncate(Handle handle) { return ftruncate(Fd(handle), 0) == 0; }
bool Flush(Handle handle) { return fsync(Fd(handle)) == 0; }
bool Close(Handle handle) { return close(Fd(handle)) == 0; }

bool OpenForWriting(Handle handle) {
    const int flags = fcntl(Fd(handle), F_GETFL);
    if (flags == -1) return false;
#ifdef O_PATH
    if ((flags & O_PATH) != 0) return false;
#endif
    return (flags & O_ACCMODE) != O_RDONLY;
}

void ReadingSequentially([[maybe_unused]] Handle handle) {
#ifdef POSIX_FADV_SEQUENTIAL
    posix_fadvise(Fd(handle), 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
}

void ForgetCachedPages(const std::string &path) {
    const int fd = open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;  // only a cost: the rename frees it then
#ifdef POSIX_FADV_DONTNEED
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
#endif
    close(fd);
}

void StartWriteback([[maybe_unused]] Handle handle) {
#ifdef SYNC_FILE_RANGE_WRITE
    sync_file_range(Fd(handle), 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
}

std::string TemporaryDirectory() {
    const char *tmpdir = getenv("TMPDIR");
    return tmpdir != nullptr && *tmpdir == '/' ? tmpdir : "/tmp";
}

Handle OpenSpoolFile() {
    const std::string directory = TemporaryDirectory();
#ifdef O_TMPFILE
    const int fd = open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
#endif
    std::string pattern = directory + "/tarvik-convert-XXXXXX";
    const int spool = mkostemp(pattern.data(), O_CLOEXEC);
    if (spool < 0) return kNoHandle;
    unlink(pattern.c_str());
    return spool;
}

std::FILE *OpenSpoolStream() {
    const Handle spool = OpenSpoolFile();
    if (spool == kNoHandle) return nullptr;
    std::FILE *stream = fdopen(static_cast<int>(spool), "w+b");
    if (stream == nullptr) close(static_cast<int>(spool));
    return stream;
}

// ".NAME.tarvik-XXXXXX" beside the target, within NAME_MAX however long NAME
// is: mkstemp's six letters keep it unique, so the name part may be cut
// (never inside a UTF-8 character, so listings stay readable).
Handle CreateTemporaryBeside(const std::string &directory, const std::string &name, std::string &path) {
    static constexpr std::string_view kSuffix = ".tarvik-XXXXXX";
    long limit = pathconf(directory.c_str(), _PC_NAME_MAX);
    if (limit <= 0) limit = NAME_MAX;
    const long fixed = 1 + static_cast<long>(kSuffix.size());
    const auto room = static_cast<std::size_t>(std::max(limit - fixed, 1L));
    std::size_t keep = std::min(name.size(), room);
    if (keep < name.size()) {
        while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
    }
    std::string pattern = directory + "/." + name.substr(0, keep) + std::string(kSuffix);
    const int fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return kNoHandle;
    path = pattern;
    return fd;
}

void RemoveFileNow(const char *path) { unlink(path); }
bool RemoveFile(const std::string &path) { return unlink(path.c_str()) == 0; }

// The process's own descriptor that `path` stands for: one it names (closed
// or read-only ones included, which the caller refuses), or a standard
// descriptor open for writing on the very file the path names (a log that
// standard output is appended to, given by its name).
std::optional<int> OwnStream(const std::string &path) {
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

void CarryOver(Handle replacement, const std::string &target, const std::optional<FileStatus> &old,
               const std::string &name) {
    const int fd = Fd(replacement);
    // Owner first: a chown clears the set-id bits (and file capabilities), so
    // the mode and the attributes go on after it.
    if (old && getuid() == 0) {
        // Replacing someone's file as root must not hand it to root.
        if (fchown(fd, old->owner, old->group) != 0) {
            throw DataError(name, SystemError("cannot keep the file's owner"));
        }
    } else if (old) {
        // A user may give the file any group they belong to; if not this
        // one, the file keeps the group it was made with, as a copy would.
        struct stat made {};
        if (fstat(fd, &made) == 0 && made.st_gid != old->group &&
            fchown(fd, static_cast<uid_t>(-1), old->group) != 0 && errno != EPERM) {
            throw DataError(name, SystemError("cannot keep the file's group"));
        }
    }
    // The mode last: setting an ACL may drop set-gid for a user outside the
    // group, and the chmod puts it back where the kernel allows.
    if (old) CopyExtendedAttributes(target, fd, name);
    const mode_t mode = old ? static_cast<mode_t>(old->mode & 07777) : NewFileMode();
    if (fchmod(fd, mode) != 0) throw DataError(name, SystemError("cannot set permissions"));
}

std::string Replace(const std::string &temporary, const std::string &target, int &errorNumber) {
    if (rename(temporary.c_str(), target.c_str()) == 0) return "";
    errorNumber = errno;
    return std::strerror(errno);
}

int SyncDirectory(const std::string &directory) {
    const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno == EACCES || errno == EPERM ? 0 : errno;
    int failed = 0;
    // EINVAL: a file system that has nothing to sync for a directory.
    if (fsync(fd) != 0 && errno != EINVAL) failed = errno;
    close(fd);
    return failed;
}

#ifdef __linux__
bool SyncsFileSystems() { return true; }

// syncfs writes the inodes it has synced after its own flush (ext4 without
// a journal), so an fdatasync of one file, which flushes, follows it.
int SyncFileSystem(Handle handle) {
    if (syncfs(Fd(handle)) != 0 || fdatasync(Fd(handle)) != 0) return errno;
    return 0;
}

// Whichever sync met a failed write of the file's pages, this reports it
// (an error one syncfs has seen, the next one would not report).
bool CheckWrittenBack(Handle handle) {
    return sync_file_range(Fd(handle), 0, 0,
                           SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER) == 0;
}
#else
bool SyncsFileSystems() { return false; }
int SyncFileSystem(Handle) { return ENOSYS; }
bool CheckWrittenBack(Handle) { return true; }
#endif

std::unique_ptr<ReplaceLock> LockForReplacing(Handle handle, const FileStatus &, bool wait) {
    while (flock(Fd(handle), wait ? LOCK_EX : LOCK_EX | LOCK_NB) != 0) {
        if (errno != EINTR) return nullptr;
    }
    return std::make_unique<FlockLock>();
}

void WriteToStandardError(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }
bool TerminalHonoursEscapes() { return true; }

int TerminalColumns() {
    struct winsize size {};
    return ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
}

void OnInterrupt(void (*cleanup)()) {
    g_cleanup = cleanup;
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        ::signal(signal_number, CleanUpAndDie);
    }
}

}  // namespace tarvik_convert::platform
