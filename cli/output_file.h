// Output that appears complete or not at all: written to a temporary file
// beside its target and renamed into place only when everything is ready.
#pragma once

#include <string>

namespace tarvik_convert {

class PendingOutput {
public:
    // Writes `bytes` to a new temporary file beside `path` ("-" is standard
    // output, written only by Commit). Throws DataError when it cannot.
    PendingOutput(const std::string &path, const std::string &bytes);
    ~PendingOutput();  // removes the temporary file unless committed
    PendingOutput(const PendingOutput &) = delete;
    PendingOutput &operator=(const PendingOutput &) = delete;

    // Renames the temporary file over the target.
    void Commit();

private:
    std::string path_;    // as the user gave it
    std::string target_;  // what gets replaced: `path_`, or the file a link names
    std::string temporary_;
    std::string bytes_;  // kept only for standard output and device targets
    enum class Kind { kStandardOutput, kDevice, kFile } kind_ = Kind::kFile;
    bool committed_ = false;
};

// Removes temporary files still pending when the process is interrupted.
void RemovePendingOutputsOnSignals();

// True when both paths exist and name the same file.
bool SameFile(const std::string &a, const std::string &b);

}  // namespace tarvik_convert
