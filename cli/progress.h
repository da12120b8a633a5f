// The progress line on a terminal, and every other message to standard
// error, which must not land in the middle of it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace tarvik_convert {

class Progress {
public:
    // Shows a line only when `enabled` (standard error is a terminal and
    // --quiet was not given) and the work has run for `delay`.
    Progress(bool enabled, int files, std::optional<std::uint64_t> totalBytes,
             std::chrono::milliseconds delay = std::chrono::milliseconds(1000));
    ~Progress();  // clears the line
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;

    std::atomic<std::uint64_t> &BytesRead() { return bytes_; }
    void FileDone() { ++filesDone_; }
    // One line to standard error, with the progress line out of its way.
    void Message(const std::string &line);

private:
    void Run();
    void Draw();  // with mutex_ held
    void Clear();

    const bool enabled_;
    const int files_;
    const std::optional<std::uint64_t> totalBytes_;
    const std::chrono::milliseconds delay_;
    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::atomic<std::uint64_t> bytes_{0};
    std::atomic<int> filesDone_{0};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    bool shown_ = false;
    std::thread thread_;
};

}  // namespace tarvik_convert
