// Output that appears complete or not at all: streamed into a temporary file
// beside its target and renamed into place only when everything is ready.
// Standard output, the program's other descriptors and devices (a pipe,
// /dev/null) get a spool file in the temporary directory, copied out when
// committed, so they too see nothing of a conversion that fails halfway.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "byte_stream.h"
#include "errors.h"
#include "platform.h"
#include "writeback.h"

namespace tarvik_convert {

class PendingOutput;

// The outputs of one file's run (null entries are skipped), and what is
// checked last before they replace anything.
struct OutputGroup {
    std::vector<PendingOutput *> outputs;
    std::function<void()> beforeReplacing;
};

// Commits several runs' outputs, each group as CommitOutputs commits its own,
// sharing the syncs: one flush of the file system for the data of all (with
// the other jobs' files waiting at the same time), one sync of each directory
// after all the renames into it. Returns each group's failure, if any.
std::vector<std::optional<DataError>> CommitOutputGroups(const std::vector<OutputGroup> &groups);

// Open outputs the signal handler can remove at once: a job holding a batch
// of files waiting for their shared sync holds all of theirs.
inline constexpr std::size_t kMaxPendingOutputs = 512;

class PendingOutput final : public ByteSink {
public:
    // "-" is standard output; so is any path that names one of the process's
    // own descriptors (/dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N,
    // or the very file a standard descriptor has open), which is written to,
    // never replaced. Throws DataError when it cannot create the temporary
    // file, or when the descriptor named is closed or open only for reading.
    explicit PendingOutput(const std::string &path);
    ~PendingOutput() override;  // removes the temporary file unless committed
    PendingOutput(const PendingOutput &) = delete;
    PendingOutput &operator=(const PendingOutput &) = delete;

    void Write(std::string_view bytes) override;
    std::int64_t Claim(std::size_t size) override;
    void WriteAt(std::uint64_t offset, std::string_view bytes) override;
    // Empties the temporary file or spool: nothing is visible before Commit.
    bool Restart() override;
    // Makes the output appear: CommitOutputs of this one alone.
    void Commit(const std::function<void()> &beforeReplacing = {});
    // Drops the file this output replaces from the page cache, on a thread
    // of its own while the output is made: otherwise the rename frees it,
    // after everything else. Not for a file still being read (--in-place).
    void ForgetReplacedFile();

    // The name for messages: the path, or "standard output" and the like.
    const std::string &Name() const { return name_; }
    // The SHA-256 of everything written, read back from the pending file:
    // the bytes a commit makes appear, whatever order threads wrote them in.
    std::string Sha256() const;
    // The bytes written so far.
    std::uint64_t Size() const { return end_; }
    // Whether the output goes to this process's standard output.
    bool ToStandardOutput() const { return kind_ == Kind::kDescriptor && descriptor_ == 1; }

private:
    friend std::vector<std::optional<DataError>> CommitOutputGroups(const std::vector<OutputGroup> &groups);
    // What may fail of a file's owner, attributes and mode (platform::CarryOver), short of its data.
    void Prepare();
    // The data of the files prepared made durable, then each closed: their
    // file system's cache flushed once for them and for every other job's
    // files waiting at the same time; an fsync each for a file alone, or
    // where that cannot be.
    // Each file's failure, if any.
    static std::vector<std::optional<DataError>> MakeDurable(const std::vector<PendingOutput *> &files);
    // Makes it appear: a file is renamed into place, a spool copied out.
    void Publish();
    bool Renamed() const { return kind_ == Kind::kFile; }
    std::string TargetDirectory() const;

    std::string path_;    // as the user gave it
    std::string name_;    // for messages
    std::string target_;  // what gets replaced: `path_`, or the file a link names
    std::string temporary_;
    int slot_ = -1;  // where the signal handler finds `temporary_`
    std::string spoolDirectory_;  // of a spool, for the message when it is full
    platform::Handle fd_ = platform::kNoHandle;
    enum class Kind { kDescriptor, kDevice, kFile } kind_ = Kind::kFile;
    int descriptor_ = -1;  // of kDescriptor
    std::optional<platform::FileStatus> replaced_;  // the file there now, if any
    bool committed_ = false;
    std::uint64_t end_ = 0;  // of the bytes written or claimed
    std::unique_ptr<Writeback> writeback_;  // of a file to be renamed into place
    std::thread forgetting_;
};

// Commits the outputs of one run together (null entries are skipped), so
// that a failure anywhere leaves every target as it was: first everything
// that may fail for any of them (PendingOutput::Prepare, then MakeDurable), then
// `beforeReplacing`, which may throw to leave them all as they are, then
// the spools copied out to their descriptors and devices, and only then the
// renames, which leave nothing else to fail. Last, the directory of each
// file renamed into place is synced, so that the new names survive a power
// cut; a failure of that is reported (DataError) with the data in place.
void CommitOutputs(std::initializer_list<PendingOutput *> outputs,
                   const std::function<void()> &beforeReplacing = {});

// Removes temporary files still pending when the process is interrupted.
void RemovePendingOutputsOnSignals();

// How messages and reports name a descriptor of the process: "standard
// input" (0), "standard output" (1), "standard error" (2), "descriptor N".
std::string DescriptorTitle(int fd);

// True when both paths exist and name the same file.
bool SameFile(const std::string &a, const std::string &b);

// An anonymous read-write file in platform::TemporaryDirectory(): nothing to
// clean up, ever. Throws DataError naming `name`.
platform::Handle OpenSpoolFile(const std::string &name);

// Writes all of `bytes` to `handle`, or throws DataError naming `name`.
void WriteAll(platform::Handle handle, std::string_view bytes, const std::string &name);

}  // namespace tarvik_convert
