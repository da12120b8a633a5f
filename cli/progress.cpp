#include "progress.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "platform.h"

namespace tarvik_convert {
namespace {

constexpr std::chrono::milliseconds kRedraw{250};

std::string Millions(std::uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / 1e6);
    return text;
}

std::string Megabytes(std::uint64_t bytes) { return Millions(bytes) + " MB"; }

// 0:07, 12:34, 1:02:03.
std::string Clock(double seconds) {
    const auto whole = static_cast<long long>(std::max(0.0, seconds) + 0.5);
    char text[40];
    if (whole >= 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    }
    return text;
}

std::string Rate(std::uint64_t bytes, double seconds) {
    char text[48];
    std::snprintf(text, sizeof text, "%.1f MB/s", seconds > 0 ? static_cast<double>(bytes) / 1e6 / seconds : 0.0);
    return text;
}

// The line drawn over the one before: VT's erase to the end of the line,
// or, on a console that shows escapes as they are, spaces to its width.
std::string OverDrawn(const std::string &line) {
    if (platform::TerminalHonoursEscapes()) return "\r" + line + "\033[K";
    const auto width = static_cast<std::size_t>(std::max(2, platform::TerminalColumns()) - 1);
    return "\r" + line + std::string(width > line.size() ? width - line.size() : 0, ' ');
}

std::optional<long> HookMilliseconds() {
    const char *text = std::getenv("TARVIK_CONVERT_PROGRESS_MS");
    if (text == nullptr || *text == '\0') return std::nullopt;
    char *end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (*end != '\0' || value < 0 || value > 60000) return std::nullopt;
    return value;
}

}  // namespace

std::chrono::milliseconds Progress::DefaultDelay() {
    return std::chrono::milliseconds(HookMilliseconds().value_or(1000));
}

Progress::Progress(bool enabled, std::vector<std::optional<std::uint64_t>> sizes,
                   std::chrono::milliseconds delay)
    : enabled_(enabled),
      files_(sizes.size()),
      delay_(delay),
      // A test's short delay still redraws at a pace a terminal reads.
      interval_(HookMilliseconds() ? std::chrono::milliseconds(std::max(50L, *HookMilliseconds()))
                                   : kRedraw) {
    for (std::size_t i = 0; i < sizes.size(); ++i) files_[i].size = sizes[i];
    if (!enabled_) return;
    try {
        thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error &) {
        // Under a process limit the conversion matters, the line does not:
        // without its thread it is never drawn.
    }
}

Progress::~Progress() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        Clear();
        if (drawn_) Summary();
    }
    wake_.notify_all();
    thread_.join();
}

void Progress::Begin(std::size_t job, Stage stage) {
    files_[job].stage = stage;
    if (!thread_.joinable()) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!stop_ && Seconds() * 1000 >= static_cast<double>(delay_.count()) && Checking() != drawnChecking_) {
        Draw();
    }
}

bool Progress::Checking() const {
    return std::any_of(files_.begin(), files_.end(),
                       [](const File &file) { return file.stage.load() == Stage::kChecking; });
}

void Progress::FileDone(std::size_t job, bool converted) {
    files_[job].stage = Stage::kDone;
    ++filesDone_;
    if (converted) ++filesConverted_;
}

void Progress::Message(const std::string &line) {
    std::lock_guard<std::mutex> lock(mutex_);
    Clear();
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

void Progress::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (wake_.wait_for(lock, delay_, [this] { return stop_; })) return;
    while (!stop_) {
        Draw();
        wake_.wait_for(lock, interval_, [this] { return stop_; });
    }
}

double Progress::Seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

// "tarvik-convert: checking colorimetry, 0/1 file, 250.3 of 509.6 MB,
// 120.4 MB/s, 0:02 elapsed, about 0:06 left". The bytes are how far each file's
// current reading is: a file that is checked is then read again from its
// start, which the label says. The time left is for the whole run, a checked
// file's second reading in it, at the rate of reading so far.
void Progress::Draw() {
    // Before any reading begins there is nothing to label.
    if (std::all_of(files_.begin(), files_.end(),
                    [](const File &file) { return file.stage.load() == Stage::kWaiting; })) {
        return;
    }
    const double seconds = Seconds();
    const std::uint64_t read = read_.load();
    std::uint64_t position = 0, total = 0, left = 0;
    bool sized = true;
    const bool checking = Checking();
    for (const File &file : files_) {
        const std::uint64_t at = file.position.load();
        const Stage stage = file.stage.load();
        position += at;
        if (!file.size) {
            sized = false;
            continue;
        }
        const std::uint64_t size = *file.size;
        total += size;
        const std::uint64_t rest = size - std::min(at, size);
        switch (stage) {
            case Stage::kWaiting:
                left += size;
                break;
            case Stage::kChecking:  // then the conversion reads it all again
                left += rest + size;
                break;
            case Stage::kConverting:
                left += rest;
                break;
            case Stage::kDone:
                break;
        }
    }
    const int count = static_cast<int>(files_.size());
    std::string line = std::string("tarvik-convert: ") +
                       (checking ? "checking colorimetry, " : "converting, ") +
                       std::to_string(filesDone_.load()) + "/" + std::to_string(count) +
                       (count == 1 ? " file, " : " files, ");
    line += sized ? Millions(position) + " of " + Megabytes(total) : Megabytes(position);
    line += ", " + Rate(read, seconds) + ", " + Clock(seconds) + " elapsed";
    if (sized && read > 0) {
        line += ", about " + Clock(static_cast<double>(left) * seconds / static_cast<double>(read)) + " left";
    }
    std::fputs(OverDrawn(line).c_str(), stderr);
    std::fflush(stderr);
    shown_ = drawn_ = true;
    drawnChecking_ = checking;
}

// "tarvik-convert: 3 files converted, 509.6 MB in 0:42, 12.1 MB/s": the
// inputs' bytes over the whole time, both readings of a checked file in it.
void Progress::Summary() {
    const double seconds = Seconds();
    std::uint64_t bytes = 0;
    for (const File &file : files_) bytes += file.position.load();
    const int count = static_cast<int>(files_.size());
    const int converted = filesConverted_.load();
    std::string line = "tarvik-convert: ";
    if (converted != count) line += std::to_string(converted) + " of ";
    line += std::to_string(count) + (count == 1 ? " file" : " files") + " converted, " + Megabytes(bytes) +
            " in " + Clock(seconds) + ", " + Rate(bytes, seconds);
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

void Progress::Clear() {
    if (!shown_) return;
    const std::string blank = OverDrawn("");
    std::fputs(platform::TerminalHonoursEscapes() ? blank.c_str() : (blank + "\r").c_str(), stderr);
    std::fflush(stderr);
    shown_ = false;
}

}  // namespace tarvik_convert
