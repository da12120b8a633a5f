#include "progress.h"

#include <cstdio>
#include <system_error>

namespace tarvik_convert {
namespace {

std::string Megabytes(std::uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
    return text;
}

}  // namespace

Progress::Progress(bool enabled, int files, std::optional<std::uint64_t> totalBytes,
                   std::chrono::milliseconds delay)
    : enabled_(enabled), files_(files), totalBytes_(totalBytes), delay_(delay) {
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
    }
    wake_.notify_all();
    thread_.join();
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
        wake_.wait_for(lock, std::chrono::milliseconds(250), [this] { return stop_; });
    }
}

void Progress::Draw() {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    const std::uint64_t bytes = bytes_.load();
    std::string line = "tarvik-convert: " + std::to_string(filesDone_.load()) + "/" +
                       std::to_string(files_) + (files_ == 1 ? " file, " : " files, ") +
                       Megabytes(bytes);
    if (totalBytes_) line += " of " + Megabytes(*totalBytes_);
    char rate[48];
    std::snprintf(rate, sizeof rate, ", %.1f MB/s", seconds > 0 ? bytes / 1e6 / seconds : 0.0);
    line += rate;
    std::fprintf(stderr, "\r%s\033[K", line.c_str());
    std::fflush(stderr);
    shown_ = true;
}

void Progress::Clear() {
    if (!shown_) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    shown_ = false;
}

}  // namespace tarvik_convert
