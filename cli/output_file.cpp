#include "output_file.h"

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

using platform::FileStatus;

// Fixed storage, so that a signal handler can remove files without
// allocating; enough for every file of the largest -j at once.
constexpr std::size_t kMaxPending = kMaxPendingOutputs;
constexpr std::size_t kMaxPath = 4096;
struct PendingSlot {
    std::atomic<int> state{0};  // 0 free, 1 being written, 2 holds a path
    std::array<char, kMaxPath> path{};
};
std::array<PendingSlot, kMaxPending> g_pending;

// The slot now holding `path`, or -1 (a path too long, every slot taken).
int Remember(const std::string &path) {
    if (path.size() >= kMaxPath) return -1;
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

void RemovePending() {
    for (PendingSlot &slot : g_pending) {
        if (slot.state.load() == 2) platform::RemoveFileNow(slot.path.data());
    }
}

std::string SystemError(const std::string &what) {
    return what + ": " + platform::ErrorText(platform::LastError());
}

// A directory sync begun after the renames into it covers them, whichever
// job's it is: the jobs of a run writing into one directory share them. A
// shared one that fails is tried again alone, for the error of its own.
int SyncDirectoryShared(const std::string &directory) {
    const auto sync = [&directory] { return platform::SyncDirectory(directory); };
    if (SyncBegunAfterNow("directory " + directory, sync) == 0) return 0;
    return platform::SyncDirectory(directory);
}

// The file system's cache flushed once for the new files of every job that
// waits at the same time, in place of a flush each (platform::SyncFileSystem).
int SyncFileSystemShared(platform::Handle handle, std::uint64_t system) {
    return SyncBegunAfterNow("file system " + std::to_string(system),
                             [handle] { return platform::SyncFileSystem(handle); });
}

}  // namespace

std::string DescriptorTitle(int fd) {
    switch (fd) {
        case 0: return "standard input";
        case 1: return "standard output";
        case 2: return "standard error";
        default: return "descriptor " + std::to_string(fd);
    }
}

platform::Handle OpenSpoolFile(const std::string &name) {
    const platform::Handle spool = platform::OpenSpoolFile();
    if (spool == platform::kNoHandle) {
        throw DataError(name, SystemError("cannot create a spool file in " + platform::TemporaryDirectory()));
    }
    return spool;
}

void WriteAll(platform::Handle handle, std::string_view bytes, const std::string &name) {
    if (!platform::WriteAll(handle, bytes)) throw DataError(name, SystemError("cannot write"));
}

void RemovePendingOutputsOnSignals() { platform::OnInterrupt(RemovePending); }

bool SameFile(const std::string &a, const std::string &b) {
    const auto first = platform::StatusOf(a);
    const auto second = platform::StatusOf(b);
    return first && second && first->SameFileAs(*second);
}

PendingOutput::PendingOutput(const std::string &path) : path_(path), name_(path), target_(path) {
    if (const auto own = platform::OwnStream(path)) {
        // Written as it stands, at its offset or appended: never the file
        // behind it replaced, which would lose what else went there.
        kind_ = Kind::kDescriptor;
        descriptor_ = *own;
        name_ = DescriptorTitle(descriptor_);
        if (path != "-" && !platform::OpenForWriting(platform::StandardHandle(descriptor_))) {
            // A standard descriptor closed from the start is held by the null
            // device opened for reading (main.cpp), so it is refused here too.
            throw DataError(path, "names " + name_ + ", which is not open for writing; nothing written");
        }
        spoolDirectory_ = platform::TemporaryDirectory();
        fd_ = OpenSpoolFile(name_);
        return;
    }
    const auto status = platform::StatusOf(path);
    if (platform::IsSymbolicLink(path)) {
        // Replace the file the link names and keep the link.
        std::error_code error;
        target_ = platform::Utf8(std::filesystem::weakly_canonical(platform::PathOf(path), error));
        if (error) throw DataError(path, "cannot resolve the symbolic link: " + error.message());
    }
    if (status && status->type == FileStatus::Type::kDirectory) throw DataError(path, "is a directory");
    if (status && status->type != FileStatus::Type::kRegular) {
        // A device or a pipe (/dev/null, NUL, a FIFO) is written, never replaced.
        kind_ = Kind::kDevice;
        spoolDirectory_ = platform::TemporaryDirectory();
        fd_ = OpenSpoolFile(path);
        return;
    }
    replaced_ = status;

    const std::string directory = TargetDirectory();
    fd_ = platform::CreateTemporaryBeside(directory, platform::Utf8(platform::PathOf(target_).filename()),
                                          temporary_);
    if (fd_ == platform::kNoHandle) {
        throw DataError::System(path, "cannot create a file in " + directory, platform::LastError(), directory);
    }
    slot_ = Remember(temporary_);
    writeback_ = std::make_unique<Writeback>(fd_);
}

PendingOutput::~PendingOutput() {
    if (forgetting_.joinable()) forgetting_.join();
    writeback_.reset();  // before its file is closed
    if (fd_ != platform::kNoHandle) platform::Close(fd_);
    if (!temporary_.empty() && !committed_) {
        platform::RemoveFile(temporary_);
        Forget(std::exchange(slot_, -1));
    }
}

std::string PendingOutput::TargetDirectory() const {
    const std::string parent = platform::Utf8(platform::PathOf(target_).parent_path());
    return parent.empty() ? std::string(".") : parent;
}

void PendingOutput::Write(std::string_view bytes) {
    WriteAt(end_, bytes);
    end_ += bytes.size();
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
    if (!platform::WriteAllAt(fd_, bytes, offset)) {
        // A spool that fills up is the temporary directory's fault, not the target's.
        throw DataError(name_, SystemError(spoolDirectory_.empty()
                                               ? "cannot write"
                                               : "cannot write its spool file in " + spoolDirectory_));
    }
    if (writeback_) writeback_->Wrote(bytes.size());
}

std::string PendingOutput::Sha256() const {
    tarvik_convert::Sha256 hash;
    std::vector<char> block(1 << 20);
    for (std::uint64_t at = 0; at < end_;) {
        const long long got =
            platform::ReadAt(fd_, block.data(), static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), end_ - at)), at);
        if (got <= 0) throw DataError(path_, SystemError("cannot read back what was written"));
        hash.Update({block.data(), static_cast<std::size_t>(got)});
        at += static_cast<std::uint64_t>(got);
    }
    return hash.Hex();
}

bool PendingOutput::Restart() {
    end_ = 0;
    if (writeback_) writeback_->Reset();
    return platform::Truncate(fd_);
}

void PendingOutput::Prepare() {
    if (forgetting_.joinable()) forgetting_.join();
    if (kind_ != Kind::kFile) return;
    platform::CarryOver(fd_, target_, replaced_, path_);
    writeback_.reset();
}

std::vector<std::optional<DataError>> PendingOutput::MakeDurable(const std::vector<PendingOutput *> &files) {
    std::vector<std::optional<DataError>> failed(files.size());
    std::vector<std::pair<std::uint64_t, bool>> shared;  // file system -> its shared sync succeeded
    // One file alone is fsynced: that flushes the disk as often, and a
    // syncfs would also write what other programs left dirty.
    const bool share = files.size() > 1;
    for (std::size_t i = 0; i < files.size(); ++i) {
        PendingOutput &file = *files[i];
        bool synced = false;
        if (share && platform::SyncsFileSystems()) {
            if (const auto status = platform::StatusOf(file.fd_)) {
                auto system = std::find_if(shared.begin(), shared.end(),
                                           [&status](const auto &known) { return known.first == status->volume; });
                if (system == shared.end()) {
                    shared.emplace_back(status->volume, SyncFileSystemShared(file.fd_, status->volume) == 0);
                    system = shared.end() - 1;
                }
                if (system->second && !platform::CheckWrittenBack(file.fd_)) {
                    failed[i].emplace(file.path_, SystemError("cannot write"));
                    continue;
                }
                synced = system->second;
            }
        }
        if (!synced && !platform::Flush(file.fd_)) {
            failed[i].emplace(file.path_, SystemError("cannot write"));
            continue;
        }
        if (!platform::Close(std::exchange(file.fd_, platform::kNoHandle))) {
            failed[i].emplace(file.path_, SystemError("cannot write"));
        }
    }
    return failed;
}

void PendingOutput::ForgetReplacedFile() {
    if (kind_ != Kind::kFile || !replaced_ || forgetting_.joinable()) return;
    try {
        forgetting_ = std::thread([target = target_] { platform::ForgetCachedPages(target); });
    } catch (const std::system_error &) {
        // Only a cost: the rename frees it then.
    }
}

void PendingOutput::Publish() {
    if (kind_ == Kind::kFile) {
        int errorNumber = 0;
        const std::string failed = platform::Replace(temporary_, target_, errorNumber);
        if (!failed.empty()) {
            DataError error(path_, "cannot replace: " + failed);
            error.errorNumber = errorNumber;
            error.path = target_;
            throw error;
        }
        Forget(std::exchange(slot_, -1));
        committed_ = true;
        return;
    }
    platform::Handle target = platform::StandardHandle(descriptor_);
    if (kind_ == Kind::kDevice) {
        target = platform::OpenForWritingDevice(path_);
        if (target == platform::kNoHandle) {
            throw DataError::System(path_, "cannot open", platform::LastError(), path_);
        }
    }
    try {
        if (!platform::Rewind(fd_)) throw DataError(name_, SystemError("cannot read back its spool file"));
        std::vector<char> block(std::size_t{1} << 20);
        for (;;) {
            const long long got = platform::Read(fd_, block.data(), block.size());
            if (got < 0) throw DataError(name_, SystemError("cannot read back its spool file"));
            if (got == 0) break;
            WriteAll(target, {block.data(), static_cast<std::size_t>(got)}, name_);
        }
    } catch (...) {
        if (kind_ == Kind::kDevice) platform::Close(target);
        throw;
    }
    if (kind_ == Kind::kDevice) platform::Close(target);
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
                                           " could not be synced (" + platform::ErrorText(error) +
                                           "), so a power cut may yet lose its new name");
        }
    }
    return failed;
}

}  // namespace tarvik_convert
