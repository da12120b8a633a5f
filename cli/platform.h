// What the converter program asks of the operating system, behind one narrow
// interface with a POSIX implementation (platform_posix.cpp) and a Windows
// one (platform_windows.cpp); CMake builds the one for the target. Paths are
// UTF-8 on both. Failures are reported as errno numbers (the Windows side
// maps its own codes), so messages read the same everywhere.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik_convert::platform {

// An open file: a descriptor, or a Windows HANDLE.
using Handle = std::intptr_t;
constexpr Handle kNoHandle = -1;

struct FileStatus {
    enum class Type { kRegular, kDirectory, kOther } type = Type::kOther;
    // Which file it is: device and inode, or volume serial and file index.
    std::uint64_t volume = 0, index = 0;
    std::uint64_t size = 0;
    // The time of the last change in the system's own units (nanoseconds,
    // or 100 ns ticks): only ever compared.
    std::int64_t modified = 0;
    std::uint64_t links = 1;
    // POSIX only; 0 elsewhere.
    unsigned mode = 0, owner = 0, group = 0;

    bool SameFileAs(const FileStatus &other) const {
        return volume == other.volume && index == other.index;
    }
    // The same file, of the same size and time of change.
    bool Unchanged(const FileStatus &other) const {
        return SameFileAs(other) && size == other.size && modified == other.modified;
    }
};

// The errno of the last failure of a call below (EINTR never: those retry).
int LastError();
std::string ErrorText(int error);

// The process's standard streams, made binary (no CR added or dropped), and
// each one closed from the start held by the null device, so that using it
// fails as using a closed one does and no file opened later takes its place.
// False, with LastError(), when that fails.
bool PrepareStandardStreams();
// The command line as UTF-8, whatever the system's code page.
std::vector<std::string> Arguments(int argc, char **argv);
// How many files this process may have open at once, where there is a limit
// (RLIMIT_NOFILE); nothing where there is none to speak of.
std::optional<std::size_t> OpenFileLimit();
// Smaller thread stacks where the default is large, for tight address-space limits.
void UseSmallThreadStacks();

// Paths: UTF-8 to std::filesystem and back, and the separators a name can
// end in to mean a directory.
std::filesystem::path PathOf(const std::string &utf8);
std::string Utf8(const std::filesystem::path &path);
bool EndsInSeparator(const std::string &path);

// 0, 1, 2 as handles.
Handle StandardHandle(int stream);
Handle OpenForReading(const std::string &path);
// A device or pipe (/dev/null, NUL, CON, a FIFO) to write to.
Handle OpenForWritingDevice(const std::string &path);
std::optional<FileStatus> StatusOf(Handle handle);
// Of what `path` names, through symbolic links; nothing when it is missing.
std::optional<FileStatus> StatusOf(const std::string &path);
bool IsSymbolicLink(const std::string &path);
// -1 on failure.
long long Read(Handle handle, char *into, std::size_t capacity);
long long ReadAt(Handle handle, char *into, std::size_t capacity, std::uint64_t offset);
bool WriteAll(Handle handle, std::string_view bytes);
bool WriteAllAt(Handle handle, std::string_view bytes, std::uint64_t offset);
// Whether a file's position is at its start (a standard input given as a file).
bool AtStart(Handle handle);
bool Rewind(Handle handle);
bool Truncate(Handle handle);
// The data and the file's metadata on the disk.
bool Flush(Handle handle);
bool Close(Handle handle);
// Whether the handle may be written to (a standard stream opened for reading may not).
bool OpenForWriting(Handle handle);
// Reading in order from here on; and a file's pages that are no longer needed.
void ReadingSequentially(Handle handle);
void ForgetCachedPages(const std::string &path);
// Asks for the writeback of what is written so far, without waiting for it.
void StartWriteback(Handle handle);

// The directory for spools: $TMPDIR when absolute, else /tmp; on Windows,
// GetTempPathW's.
std::string TemporaryDirectory();
// An anonymous read-write file in TemporaryDirectory() that goes away when
// closed, however the process ends; kNoHandle on failure.
Handle OpenSpoolFile();
// The same as a binary stdio stream; nullptr on failure.
std::FILE *OpenSpoolStream();
// A new file ".NAME.tarvik-XXXXXX" in `directory`, its name in `path`;
// kNoHandle on failure.
Handle CreateTemporaryBeside(const std::string &directory, const std::string &name,
                             std::string &path);
// Removes a file; safe in a signal or console handler (no allocation).
void RemoveFileNow(const char *path);
bool RemoveFile(const std::string &path);

// The standard stream `path` stands for, written to and never replaced:
// "-" is standard output; so, on POSIX, are /dev/stdout, /dev/fd/N and
// the like, and the very file a standard stream has open for writing.
std::optional<int> OwnStream(const std::string &path);

// What a replaced file keeps: on POSIX its owner, group, extended
// attributes (ACLs among them) and mode, set on the new file before it
// takes the old one's place; a new file gets 0666 less the umask. Nothing
// on Windows, where the replace itself keeps the ACLs and attributes.
// Throws DataError naming `name`.
void CarryOver(Handle replacement, const std::string &target, const std::optional<FileStatus> &old,
               const std::string &name);

// Puts `temporary` in the place of `target`; "" when done, else the words
// of the failure (another program holding the file named as such). `errorNumber`
// gets the errno.
std::string Replace(const std::string &temporary, const std::string &target, int &errorNumber);
// Syncs a directory, so that names just made there survive a power cut: 0
// when done or not possible for this user, else the errno.
int SyncDirectory(const std::string &directory);
// Whether SyncFileSystem can stand for a Flush of each file on one file
// system (Linux's syncfs); else each file is flushed alone.
bool SyncsFileSystems();
// The cache of the file system `handle` is on written and flushed: 0 or the errno.
int SyncFileSystem(Handle handle);
// After a SyncFileSystem: waits for what of the file may still be under way
// and reports a failed write of its pages, against this file alone.
bool CheckWrittenBack(Handle handle);

// An exclusive lock on a file being replaced (--in-place), held until
// destroyed. On POSIX an advisory flock on the open file; on Windows a
// named mutex keyed by the file's identity, so that a run waiting for it
// holds nothing that keeps the first run from replacing the file.
class ReplaceLock {
public:
    virtual ~ReplaceLock() = default;
};
// Nothing (with LastError() EWOULDBLOCK) when `wait` is false and another
// run holds it; nothing on any other failure.
std::unique_ptr<ReplaceLock> LockForReplacing(Handle handle, const FileStatus &status, bool wait);

// The console: whether standard error is one, whether it honours VT
// escapes (erase to the end of the line), and its width for padding where not.
bool StandardErrorIsTerminal();
// Writes a message to standard error, and flushes it. A Windows console gets
// it as UTF-16 (WriteConsoleW), so names show right whatever the console's
// code page; a pipe or a file gets the UTF-8 bytes as they are.
void WriteToStandardError(std::string_view text);
bool TerminalHonoursEscapes();
int TerminalColumns();

// Calls `cleanup` when the process is interrupted (SIGINT, SIGTERM,
// SIGHUP, SIGPIPE; Ctrl-C, Ctrl-Break, the console closed), before it ends
// as it would have. `cleanup` may only do what is safe in a signal handler.
void OnInterrupt(void (*cleanup)());

}  // namespace tarvik_convert::platform
