// The platform layer on Windows (platform.h): wide-character calls on UTF-8
// paths, Win32 handles, ReplaceFileW, a named mutex for --in-place.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <restartmanager.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <thread>
#include <vector>

#include "platform.h"

namespace tarvik_convert::platform {
namespace {

thread_local int g_error = 0;

HANDLE Native(Handle handle) { return reinterpret_cast<HANDLE>(handle); }
// Win32 has two failure values: CreateFileW gives INVALID_HANDLE_VALUE, GetStdHandle may give
// null. Both become kNoHandle, the one value callers compare with.
Handle Wrap(HANDLE handle) {
    return handle == INVALID_HANDLE_VALUE || handle == nullptr ? kNoHandle : reinterpret_cast<Handle>(handle);
}

// Error numbers leave this layer as errno values, as on POSIX. A code not listed becomes EIO;
// ERROR_SHARING_VIOLATION becomes EBUSY, for which ErrorText has its own wording.
int ErrnoOf(DWORD code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME: return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_WRITE_PROTECT: return EACCES;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION: return EBUSY;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return EEXIST;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return ENOSPC;
        case ERROR_DIRECTORY: return ENOTDIR;
        case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
        case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY: return ENOMEM;
        case ERROR_BROKEN_PIPE:
        case ERROR_NO_DATA: return EPIPE;
        case ERROR_NOT_SAME_DEVICE: return EXDEV;
        case ERROR_INVALID_NAME:
        case ERROR_INVALID_PARAMETER:
        case ERROR_BAD_PATHNAME: return EINVAL;
        default: return EIO;
    }
}

// Must run before any other Win32 call that could overwrite the thread's last error.
void Failed() { g_error = ErrnoOf(GetLastError()); }

// The first call measures, the second fills. Empty text returns early because MultiByteToWideChar
// treats a length of 0 as an error. With flags of 0, malformed UTF-8 is replaced, not refused.
std::wstring Wide(const std::string &utf8) {
    if (utf8.empty()) return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(std::max(size, 0)), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
    return wide;
}

// The length is passed explicitly, so `wide` needs no terminator and none is counted in the
// result. One UTF-16 unit may become up to three bytes, hence the measuring call.
std::string Narrow(const wchar_t *wide, std::size_t length) {
    if (length == 0) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(std::max(size, 0)), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), utf8.data(), size, nullptr, nullptr);
    return utf8;
}

std::string Narrow(const std::wstring &wide) { return Narrow(wide.data(), wide.size()); }

// CON, NUL, AUX, PRN, COM1-9, LPT1-9, with any extension or directory: the
// devices every directory holds.
bool ReservedDeviceName(const std::string &path) {
    // For "C:\logs\nul.txt" the directory goes first, then everything from the first dot, leaving
    // "nul", which matches once in upper case.
    std::string name = Utf8(PathOf(path).filename());
    name = name.substr(0, name.find('.'));
    while (!name.empty() && (name.back() == ' ' || name.back() == ':')) name.pop_back();
    for (char &c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (name == "CON" || name == "NUL" || name == "AUX" || name == "PRN" || name == "CONIN$" ||
        name == "CONOUT$") {
        return true;
    }
    // Exactly four characters with a last digit of 1 to 9: "COM1" matches, "COM10" and "COM0" do
    // not.
    return name.size() == 4 && (name.rfind("COM", 0) == 0 || name.rfind("LPT", 0) == 0) &&
           name[3] >= '1' && name[3] <= '9';
}

// A path that cannot be resolved comes back as it was given, so the caller's own Win32 call
// reports the error.
std::wstring FullPath(const std::string &path) {
    const std::wstring wide = Wide(path);
    const DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (size == 0) return wide;
    std::wstring full(size, L'\0');
    const DWORD written = GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
    // The measuring call counts the terminator, the filling call does not: "C:\a" gives a size of
    // 5 and 4 written, and the resize drops the extra character.
    full.resize(written);
    return full;
}

// The failures Replace waits out. ERROR_ACCESS_DENIED is among them although it can also mean
// missing permission, so Replace does not word its final message as "open elsewhere" for that code
// alone.
bool HeldElsewhere(DWORD code) {
    return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION ||
           code == ERROR_ACCESS_DENIED || code == ERROR_UNABLE_TO_REMOVE_REPLACED ||
           code == ERROR_USER_MAPPED_FILE;
}

// The programs the Restart Manager knows to have `path` open, for the
// message; "" when it cannot tell.
std::string Holders(const std::wstring &path) {
    DWORD session = 0;
    WCHAR key[CCH_RM_SESSION_KEY + 1] = {};
    if (RmStartSession(&session, 0, key) != ERROR_SUCCESS) return "";
    std::string names;
    LPCWSTR files[] = {path.c_str()};
    if (RmRegisterResources(session, 1, files, 0, nullptr, 0, nullptr) == ERROR_SUCCESS) {
        UINT needed = 0, count = 0;
        DWORD reasons = 0;
        std::vector<RM_PROCESS_INFO> processes;
        // Called with room for no entries, RmGetList answers ERROR_MORE_DATA and the number
        // needed. If no process has the file open it succeeds at once, and the result stays empty.
        DWORD status = RmGetList(session, &needed, &count, nullptr, &reasons);
        if (status == ERROR_MORE_DATA && needed > 0) {
            processes.resize(needed);
            count = needed;
            status = RmGetList(session, &needed, &count, processes.data(), &reasons);
            // When more programs open the file between the two calls, the second can fail for lack
            // of room as well; no names are given then.
            if (status == ERROR_SUCCESS) {
                for (UINT i = 0; i < count; ++i) {
                    names += (names.empty() ? "" : ", ") + Narrow(processes[i].strAppName,
                                                                  wcslen(processes[i].strAppName)) +
                             " (process " + std::to_string(processes[i].Process.dwProcessId) + ")";
                }
            }
        }
    }
    RmEndSession(session);
    return names;
}

// Atomic because Windows runs the console handler on a thread of its own, not on the one that
// called OnInterrupt.
std::atomic<void (*)()> g_cleanup{nullptr};

// The other threads keep running while the cleanup does its work, so the cleanup must cope with
// files that are still in use.
BOOL WINAPI OnConsoleEvent(DWORD event) {
    if (auto *cleanup = g_cleanup.load()) cleanup();
    // Ends as Windows's own handler does, with STATUS_CONTROL_C_EXIT, but
    // at once (no exit handlers racing the workers); wine's default would
    // report an interrupted run as status 0.
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
    return FALSE;  // the console closed, the user logging off: the default ending
}

// Owns a mutex already acquired by the creating thread. Windows lets only the owning thread
// release a mutex, so the object must be destroyed on the thread that called LockForReplacing.
class MutexLock final : public ReplaceLock {
public:
    explicit MutexLock(HANDLE mutex) : mutex_(mutex) {}
    ~MutexLock() override {
        // Closing the handle does not give up ownership, so the release comes first.
        ReleaseMutex(mutex_);
        CloseHandle(mutex_);
    }
    // A copy would release and close the same mutex a second time.
    MutexLock(const MutexLock &) = delete;
    MutexLock &operator=(const MutexLock &) = delete;

private:
    HANDLE mutex_;
};

HANDLE ConsoleError() { return GetStdHandle(STD_ERROR_HANDLE); }

}  // namespace

int LastError() { return g_error; }
std::string ErrorText(int error) {
    if (error == EBUSY) return "another program has the file open";
    return std::strerror(error);
}

bool PrepareStandardStreams() {
    // Bytes as they are: text mode would add CR on output and drop it on input.
    for (FILE *stream : {stdin, stdout, stderr}) _setmode(_fileno(stream), _O_BINARY);
    return true;
}

std::vector<std::string> Arguments(int argc, char **argv) {
    int count = 0;
    // `argv` is in the system's narrow code page and can lose characters, so the wide command line
    // is split again. `argv` serves only if that fails.
    LPWSTR *wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return {argv, argv + argc};
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) arguments.push_back(Narrow(wide[i], wcslen(wide[i])));
    // One block holds the array and all its strings, so a single LocalFree frees both.
    LocalFree(wide);
    return arguments;
}

// Handles are limited by memory alone (some 16 million a process).
std::optional<std::size_t> OpenFileLimit() { return std::nullopt; }

void UseSmallThreadStacks() {}  // a thread reserves 1 MiB here already

// The char8_t string makes std::filesystem read the bytes as UTF-8, whatever the system's narrow
// code page is.
std::filesystem::path PathOf(const std::string &utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8(const std::filesystem::path &path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

bool EndsInSeparator(const std::string &path) {
    return !path.empty() && (path.back() == '/' || path.back() == '\\');
}

// Any number other than 0 and 1 means standard error. The handle belongs to the process, and is
// kNoHandle when the process has no such stream.
Handle StandardHandle(int stream) {
    const DWORD which = stream == 0 ? STD_INPUT_HANDLE : stream == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE;
    return Wrap(GetStdHandle(which));
}

// FILE_FLAG_BACKUP_SEMANTICS lets a directory be opened too, so that StatusOf can report it as
// one.
Handle OpenForReading(const std::string &path) {
    // Shared for deleting: a run that replaces the file (--in-place) must not
    // be kept from it by one still reading it.
    const HANDLE handle = CreateFileW(Wide(path).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN,
                                      nullptr);
    if (handle == INVALID_HANDLE_VALUE) Failed();
    return Wrap(handle);
}

Handle OpenForWritingDevice(const std::string &path) {
    const HANDLE handle = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) Failed();
    return Wrap(handle);
}

std::optional<FileStatus> StatusOf(Handle handle) {
    FileStatus status;
    const DWORD type = GetFileType(Native(handle));
    // FILE_TYPE_UNKNOWN is both a valid answer and the sign of failure; only the last error tells
    // them apart.
    if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) {
        Failed();
        return std::nullopt;
    }
    if (type != FILE_TYPE_DISK) return status;  // a console, a pipe, NUL
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(Native(handle), &info)) {
        Failed();
        return std::nullopt;
    }
    status.type = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileStatus::Type::kDirectory
                                                                          : FileStatus::Type::kRegular;
    status.volume = info.dwVolumeSerialNumber;
    // Widened before the shift, as a DWORD has only 32 bits. A high half of 1 and a low half of 5
    // give 4294967301.
    status.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    status.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    // Counted in units of 100 ns since 1601, where the POSIX layer counts nanoseconds since 1970:
    // a value to compare with others from this function, not to read as a Unix time.
    status.modified = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                                                info.ftLastWriteTime.dwLowDateTime);
    status.links = info.nNumberOfLinks;
    return status;
}

std::optional<FileStatus> StatusOf(const std::string &path) {
    // Answered without opening anything: a device name gets the same default status as a handle
    // that is not a disk file.
    if (ReservedDeviceName(path)) return FileStatus{};
    const HANDLE handle = CreateFileW(Wide(path).c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        Failed();
        return std::nullopt;
    }
    auto status = StatusOf(Wrap(handle));
    // A failure inside StatusOf is already stored in g_error, so closing the handle cannot hide
    // it.
    CloseHandle(handle);
    return status;
}

// Goes by the reparse attribute, so a junction answers true as well. A path that cannot be queried
// answers false.
bool IsSymbolicLink(const std::string &path) {
    const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

long long Read(Handle handle, char *into, std::size_t capacity) {
    DWORD got = 0;
    // ReadFile counts in 32 bits: a capacity of 4 GiB cast directly would become 0 and look like
    // the end of the file. Because of the cap, a result below `capacity` does not mean the end.
    const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(capacity, 1u << 30));
    if (ReadFile(Native(handle), into, asked, &got, nullptr)) return got;
    const DWORD code = GetLastError();
    // A closed pipe is an error to ReadFile, but is reported as 0 bytes, as POSIX read does.
    if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) return 0;  // the writer is done
    g_error = ErrnoOf(code);
    return -1;
}

// The offset travels in two halves: 0x100000010 gives OffsetHigh 1 and Offset 0x10. Unlike pread,
// this also moves the file pointer of a synchronous handle, so a later Read goes on from there.
long long ReadAt(Handle handle, char *into, std::size_t capacity, std::uint64_t offset) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(capacity, 1u << 30));
    if (ReadFile(Native(handle), into, asked, &got, &at)) return got;
    // With an explicit offset, reading at or past the end is an error to ReadFile; a plain read
    // there succeeds with 0 bytes.
    if (GetLastError() == ERROR_HANDLE_EOF) return 0;
    Failed();
    return -1;
}

bool WriteAll(Handle handle, std::string_view bytes) {
    // Each round writes at most 1 GiB and drops what was taken, so short writes are continued. On
    // failure, earlier bytes may already be in the file.
    while (!bytes.empty()) {
        DWORD wrote = 0;
        const DWORD size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        if (!WriteFile(Native(handle), bytes.data(), size, &wrote, nullptr)) {
            Failed();
            return false;
        }
        bytes.remove_prefix(wrote);
    }
    return true;
}

bool WriteAllAt(Handle handle, std::string_view bytes, std::uint64_t offset) {
    while (!bytes.empty()) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD wrote = 0;
        const DWORD size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        if (!WriteFile(Native(handle), bytes.data(), size, &wrote, &at)) {
            Failed();
            return false;
        }
        bytes.remove_prefix(wrote);
        // Keeps the offset in step with the remaining bytes: if 30 of 50 bytes go to offset 100,
        // the next round writes 20 at 130.
        offset += wrote;
    }
    return true;
}

bool AtStart(Handle handle) {
    LARGE_INTEGER zero{}, now{};
    // A move by zero from the current place only reports the position. A handle that cannot report
    // one answers false.
    return SetFilePointerEx(Native(handle), zero, &now, FILE_CURRENT) && now.QuadPart == 0;
}

bool Rewind(Handle handle) {
    LARGE_INTEGER zero{};
    if (SetFilePointerEx(Native(handle), zero, nullptr, FILE_BEGIN)) return true;
    Failed();
    return false;
}

// SetEndOfFile cuts at the file pointer, so the rewind must come first. The pointer is left at 0,
// which ftruncate would not do.
bool Truncate(Handle handle) { return Rewind(handle) && SetEndOfFile(Native(handle)); }

bool Flush(Handle handle) {
    if (FlushFileBuffers(Native(handle))) return true;
    Failed();
    return false;
}

bool Close(Handle handle) {
    if (CloseHandle(Native(handle))) return true;
    Failed();
    return false;
}

// Windows cannot tell a handle's access without the native API; a handle
// that may not be written fails when it is.
bool OpenForWriting(Handle handle) { return handle != kNoHandle; }

void ReadingSequentially(Handle) {}  // asked for when opened
void ForgetCachedPages(const std::string &) {}
void StartWriteback(Handle) {}

std::string TemporaryDirectory() {
    wchar_t buffer[MAX_PATH + 2] = {};
    const DWORD size = GetTempPathW(MAX_PATH + 1, buffer);
    // Trailing separators are removed next, but not from a drive's root: "C:\Temp\" becomes
    // "C:\Temp", while the three characters of "C:\" stay. An empty result, as after a failed
    // GetTempPathW, becomes ".".
    std::wstring directory(buffer, size);
    while (directory.size() > 3 && (directory.back() == L'\\' || directory.back() == L'/')) directory.pop_back();
    return directory.empty() ? std::string(".") : Narrow(directory);
}

Handle OpenSpoolFile() {
    // Shared by all threads, so no two calls in this process try the same name. CREATE_NEW refuses
    // a file left under that name by an earlier process with the same id, and the next number is
    // tried.
    static std::atomic<unsigned> counter{0};
    const std::string directory = TemporaryDirectory();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = directory + "\\tarvik-convert-" + std::to_string(GetCurrentProcessId()) + "-" +
                                 std::to_string(counter++) + ".tmp";
        // Gone when closed, however the process ends.
        const HANDLE handle = CreateFileW(Wide(name).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                                          FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (handle != INVALID_HANDLE_VALUE) return Wrap(handle);
        // Only a name already taken is worth another attempt; a missing directory or a full disk
        // would fail the same way each time.
        if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    Failed();
    return kNoHandle;
}

// msvcrt's tmpfile() makes its file in the drive's root, which a user may
// not write to: the spool in GetTempPathW's directory instead.
std::FILE *OpenSpoolStream() {
    const Handle spool = OpenSpoolFile();
    if (spool == kNoHandle) return nullptr;
    // On success the descriptor owns the handle. From here on a failure is undone with _close,
    // which closes both; before that, CloseHandle is right.
    const int fd = _open_osfhandle(spool, _O_BINARY | _O_RDWR);
    if (fd < 0) {
        CloseHandle(Native(spool));
        return nullptr;
    }
    std::FILE *stream = _fdopen(fd, "w+b");
    if (stream == nullptr) _close(fd);
    return stream;
}

// ".NAME.tarvik-XXXXXX" beside the target, the name part cut (never inside a
// UTF-8 character) to keep within a component's 255 characters.
Handle CreateTemporaryBeside(const std::string &directory, const std::string &name, std::string &path) {
    // The 15 are the leading dot, the 8 characters of ".tarvik-" and the 6 letters, which leaves
    // 240. The name is measured in UTF-8 bytes, never fewer than its UTF-16 units, so the limit
    // holds.
    static constexpr std::size_t kRoom = 255 - 15;
    std::size_t keep = std::min(name.size(), kRoom);
    // Only a cut name needs the check, and only then does name[keep] exist. If bytes 239 and 240
    // form one character, keep goes from 240 to 239 and the whole character is left out.
    if (keep < name.size()) {
        while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
    }
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    // The process id in the upper half sets apart runs started at the same moment; the atomic
    // keeps threads from drawing the same value.
    static std::atomic<unsigned long long> seed{
        static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        (static_cast<unsigned long long>(GetCurrentProcessId()) << 32)};
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Both constants are odd, so the sum does not repeat within 2^64 draws and the product
        // maps different sums to different values.
        unsigned long long bits = (seed += 0x9E3779B97F4A7C15ULL) * 0xBF58476D1CE4E5B9ULL;
        // Appended, not concatenated: GCC 12 warns falsely (-Wrestrict) on `a + b + c` here.
        std::string file = ".";
        file.append(name, 0, keep);
        file += ".tarvik-";
        // Six base-36 digits, lowest first, give about 2.18 billion names: bits of 37 would give
        // "bbaaaa".
        for (int i = 0; i < 6; ++i, bits /= 36) file += kLetters[bits % 36];
        const std::string candidate = Utf8(PathOf(directory) / PathOf(file));
        // Shared for deleting, so that Ctrl-C can remove it while it is open.
        const HANDLE handle = CreateFileW(Wide(candidate).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                                          FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            // Set only once the file exists, so on failure the caller's `path` is unchanged.
            path = candidate;
            return Wrap(handle);
        }
        if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    Failed();
    return kNoHandle;
}

void RemoveFileNow(const char *path) {
    // A fixed buffer instead of Wide's string, so nothing is allocated here. The length of -1
    // converts the terminator too; a path that does not fit converts to 0 and no file is deleted.
    wchar_t wide[4096];
    if (MultiByteToWideChar(CP_UTF8, 0, path, -1, wide, 4096) > 0) DeleteFileW(wide);
}

bool RemoveFile(const std::string &path) {
    if (DeleteFileW(Wide(path).c_str())) return true;
    Failed();
    return false;
}

std::optional<int> OwnStream(const std::string &path) {
    if (path == "-") return 1;
    if (ReservedDeviceName(path)) return std::nullopt;
    const auto file = StatusOf(path);
    // StatusOf fills in volume and index for disk files only, so consoles and pipes have no
    // identity to compare.
    if (!file || file->type != FileStatus::Type::kRegular) return std::nullopt;
    // Standard output comes first: when both streams go to the same file, the answer is 1.
    for (const int stream : {1, 2}) {
        const Handle handle = StandardHandle(stream);
        if (handle == kNoHandle) continue;
        const auto open = StatusOf(handle);
        if (open && open->type == FileStatus::Type::kRegular && open->SameFileAs(*file)) return stream;
    }
    return std::nullopt;
}

// Nothing is needed before the rename here: ReplaceFileW takes over the old file's ACLs and
// attributes in Replace.
void CarryOver(Handle, const std::string &, const std::optional<FileStatus> &, const std::string &) {}

// Returns "" on success and leaves errorNumber alone then; otherwise returns the text for the
// message, with errorNumber set.
std::string Replace(const std::string &temporary, const std::string &target, int &errorNumber) {
    const std::wstring from = FullPath(temporary), to = FullPath(target);
    DWORD code = NO_ERROR;
    // An antivirus scanner or an indexer opens a new file for a moment: a
    // short wait outlasts it. A program that keeps the file open does not.
    for (int attempt = 0; attempt < 20; ++attempt) {
        // Twenty attempts have 19 pauses between them, so a file that stays held costs about 1.9
        // seconds before the error.
        if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Asked again each round, as the target may appear or vanish during the wait.
        const bool exists = GetFileAttributesW(to.c_str()) != INVALID_FILE_ATTRIBUTES;
        if (exists) {
            // Whether another program holds it, asked first: a ReplaceFileW
            // that fails on that may leave its backup copy behind (wine's does).
            const HANDLE probe = CreateFileW(to.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
            if (probe == INVALID_HANDLE_VALUE) {
                code = GetLastError();
                // `code` keeps the reason, so if this was the last attempt the message below still
                // has it. Any other probe failure goes on to ReplaceFileW.
                if (HeldElsewhere(code)) continue;
            } else {
                CloseHandle(probe);
            }
        }
        // ReplaceFileW keeps the replaced file's ACLs, attributes and
        // identity; a target that is not there yet is moved to.
        if (exists &&
            ReplaceFileW(to.c_str(), from.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
            return "";
        }
        // Without a target ReplaceFileW was not called, and the last error would be the one left
        // by GetFileAttributesW.
        code = exists ? GetLastError() : NO_ERROR;
        // Retrying makes sense only while the temporary file is still there.
        if (code != NO_ERROR && HeldElsewhere(code) && GetFileAttributesW(from.c_str()) != INVALID_FILE_ATTRIBUTES) {
            continue;
        }
        // Reached when there is no target yet, and also when ReplaceFileW failed for a reason that
        // waiting does not cure.
        if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return "";
        code = GetLastError();
        if (!HeldElsewhere(code)) break;
    }
    errorNumber = ErrnoOf(code);
    if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION || code == ERROR_USER_MAPPED_FILE ||
        code == ERROR_UNABLE_TO_REMOVE_REPLACED) {
        const std::string holders = Holders(to);
        return "another program has it open (" + (holders.empty() ? std::string("Windows does not say which") : holders) +
               "), and Windows replaces no file that is open elsewhere; close it there and run again";
    }
    return std::strerror(errorNumber);
}

// MoveFileExW's MOVEFILE_WRITE_THROUGH and ReplaceFileW return once the new
// name is on the disk; Windows has no directory of its own to flush.
int SyncDirectory(const std::string &) { return 0; }

// FlushFileBuffers of each file: there is no flush of a whole volume for
// a user that is not an administrator.
bool SyncsFileSystems() { return false; }
int SyncFileSystem(Handle) { return ENOSYS; }
bool CheckWrittenBack(Handle) { return true; }

std::unique_ptr<ReplaceLock> LockForReplacing(Handle, const FileStatus &status, bool wait) {
    char name[96];
    // Named after the file's identity, not its path, so two hard links to one file meet at the
    // same mutex. "Local\" limits it to the logon session. Volume 0x1a2b and index 5 end the name
    // in "0000000000001a2b-0000000000000005".
    std::snprintf(name, sizeof name, "Local\\tarvik-convert-%016llx-%016llx",
                  static_cast<unsigned long long>(status.volume), static_cast<unsigned long long>(status.index));
    // Opens the mutex if another run has already made it. Ownership is not asked for here but
    // gained by the wait below, the same way for a new and an existing mutex.
    const HANDLE mutex = CreateMutexA(nullptr, FALSE, name);
    if (mutex == nullptr) {
        Failed();
        return nullptr;
    }
    const DWORD waited = WaitForSingleObject(mutex, wait ? INFINITE : 0);
    // Abandoned: the run that held it ended without releasing it, which is
    // as good as released; what it left behind is checked by the caller.
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) return std::make_unique<MutexLock>(mutex);
    // A lock that is taken gives EWOULDBLOCK, as flock with LOCK_NB does. The error is stored
    // before CloseHandle can change it.
    g_error = waited == WAIT_TIMEOUT ? EWOULDBLOCK : ErrnoOf(GetLastError());
    CloseHandle(mutex);
    return nullptr;
}

bool StandardErrorIsTerminal() {
    DWORD mode = 0;
    // NUL is a character device too; only a real console also answers GetConsoleMode.
    return GetFileType(ConsoleError()) == FILE_TYPE_CHAR && GetConsoleMode(ConsoleError(), &mode);
}

void WriteToStandardError(std::string_view text) {
    std::fflush(stderr);  // whatever the C runtime still holds goes first
    DWORD mode = 0;
    if (GetFileType(ConsoleError()) == FILE_TYPE_CHAR && GetConsoleMode(ConsoleError(), &mode)) {
        // WriteConsoleW takes UTF-16, so the text shows correctly whatever code page the console
        // uses.
        const std::wstring wide = Wide(std::string(text));
        std::wstring_view rest = wide;
        while (!rest.empty()) {
            DWORD wrote = 0;
            const DWORD size = static_cast<DWORD>(std::min<std::size_t>(rest.size(), 1u << 14));
            // Success with nothing written would otherwise repeat forever.
            if (!WriteConsoleW(ConsoleError(), rest.data(), size, &wrote, nullptr) || wrote == 0) break;
            rest.remove_prefix(wrote);
        }
        // The bytes only where the console took none of it: never a part twice.
        if (rest.size() < wide.size() || wide.empty()) return;
    }
    // Reached when standard error is redirected, or when the console took nothing; the text goes
    // out as UTF-8 bytes.
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

bool TerminalHonoursEscapes() {
    // Runs once, on the first call, and may switch escape handling on for the console; later calls
    // repeat that first answer.
    static const bool honoured = [] {
        DWORD mode = 0;
        if (!GetConsoleMode(ConsoleError(), &mode)) return false;
        return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
               SetConsoleMode(ConsoleError(), mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
    }();
    return honoured;
}

int TerminalColumns() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(ConsoleError(), &info)) return 80;
    // The visible window counts, not the wider scroll buffer. Both edges are inclusive: 0 to 119
    // is 120 columns.
    return std::max(1, info.srWindow.Right - info.srWindow.Left + 1);
}

void OnInterrupt(void (*cleanup)()) {
    // Stored before the handler is installed, so the first event already finds it.
    g_cleanup = cleanup;
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

}  // namespace tarvik_convert::platform
