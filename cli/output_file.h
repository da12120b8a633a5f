// Output that appears complete or not at all: streamed into a temporary file
// beside its target and renamed into place only when everything is ready.
// Standard output and devices (a pipe, /dev/null) get a spool file in the
// temporary directory, copied out on Commit, so they too see nothing of a
// conversion that fails halfway.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "byte_stream.h"
#include "writeback.h"

namespace tarvik_convert {

class PendingOutput final : public ByteSink {
public:
    // "-" is standard output. Throws DataError when it cannot create the
    // temporary file.
    explicit PendingOutput(const std::string &path);
    ~PendingOutput() override;  // removes the temporary file unless committed
    PendingOutput(const PendingOutput &) = delete;
    PendingOutput &operator=(const PendingOutput &) = delete;

    void Write(std::string_view bytes) override;
    std::int64_t Claim(std::size_t size) override;
    void WriteAt(std::uint64_t offset, std::string_view bytes) override;
    // Empties the temporary file or spool: nothing is visible before Commit.
    bool Restart() override;
    // Makes the output appear: rename over the target, or copy the spool out.
    // A file replaced keeps its mode (set-id bits included), its owner and
    // group where permitted and its extended attributes (ACLs among them).
    // `beforeReplacing`, when given, runs just before the rename and may
    // throw to leave the target as it is.
    void Commit(const std::function<void()> &beforeReplacing = {});
    // Drops the file this output replaces from the page cache, on a thread
    // of its own while the output is made: otherwise the rename frees it,
    // after everything else. Not for a file still being read (--in-place).
    void ForgetReplacedFile();

private:
    void Finish();  // permissions, owner, fsync and close of the temporary file

    std::string path_;    // as the user gave it
    std::string target_;  // what gets replaced: `path_`, or the file a link names
    std::string temporary_;
    int fd_ = -1;
    enum class Kind { kStandardOutput, kDevice, kFile } kind_ = Kind::kFile;
    bool exists_ = false;
    unsigned mode_ = 0;
    unsigned owner_ = 0, group_ = 0;
    bool committed_ = false;
    std::uint64_t end_ = 0;  // of the bytes written or claimed
    std::unique_ptr<Writeback> writeback_;  // of a file to be renamed into place
    std::thread forgetting_;
};

// Removes temporary files still pending when the process is interrupted.
void RemovePendingOutputsOnSignals();

// True when both paths exist and name the same file.
bool SameFile(const std::string &a, const std::string &b);

// An anonymous read-write file in the temporary directory ($TMPDIR, else
// /tmp): nothing to clean up, ever. Throws DataError naming `name`.
int OpenSpoolFile(const std::string &name);

// Writes all of `bytes` to `fd`, or throws DataError naming `name`.
void WriteAll(int fd, std::string_view bytes, const std::string &name);

}  // namespace tarvik_convert
