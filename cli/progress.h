// The progress line on a terminal, and every other message to standard
// error, which must not land in the middle of it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tarvik_convert {

class Progress {
public:
    // Where one file is, as its readings tell it.
    enum class Stage { kWaiting, kChecking, kConverting, kDone };

    // Shows a line only when `enabled` (standard error is a terminal and
    // --quiet was not given) and the work has run for `delay`; `sizes` are
    // the inputs' (nothing for a pipe: no estimate of the time left).
    Progress(bool enabled, std::vector<std::optional<std::uint64_t>> sizes,
             std::chrono::milliseconds delay = DefaultDelay());
    // Clears the line; once it was shown, leaves one line that sums the run.
    ~Progress();
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;

    // File `job`'s counters, for its input: how far its current reading is
    // (a rewind takes it back), and every reading of every file.
    std::atomic<std::uint64_t> &Position(std::size_t job) { return files_[job].position; }
    std::atomic<std::uint64_t> &BytesRead() { return read_; }
    // A reading of file `job` begins: a pass whose label differs from the
    // line's is drawn at once, not at the next redraw.
    void Begin(std::size_t job, Stage stage);
    void FileDone(std::size_t job, bool converted);
    // One line to standard error, with the progress line out of its way.
    void Message(const std::string &line);

    // One second; TARVIK_CONVERT_PROGRESS_MS (a test's hook, 0 to 60000)
    // sets it and the time between redraws (at least 1) in milliseconds.
    static std::chrono::milliseconds DefaultDelay();

private:
    struct File {
        std::optional<std::uint64_t> size;
        std::atomic<std::uint64_t> position{0};
        std::atomic<Stage> stage{Stage::kWaiting};
    };

    void Run();
    void Draw();  // with mutex_ held
    bool Checking() const;
    void Clear();
    void Summary();  // with mutex_ held
    double Seconds() const;

    const bool enabled_;
    std::vector<File> files_;
    const std::chrono::milliseconds delay_;
    const std::chrono::milliseconds interval_;
    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::atomic<std::uint64_t> read_{0};
    std::atomic<int> filesDone_{0};
    std::atomic<int> filesConverted_{0};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    bool shown_ = false;   // the line is on the screen
    bool drawn_ = false;   // it was, once
    bool drawnChecking_ = false;  // the label last drawn
    std::thread thread_;
};

}  // namespace tarvik_convert
