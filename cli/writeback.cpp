/*
 * Counts the bytes written and, once 8 MiB have gathered, wakes a thread that asks the kernel to
 * start writing them out. The first such request makes the thread, so a smaller file runs without
 * one.
 */
#include "writeback.h"

#include <system_error>

namespace tarvik_convert {

void Writeback::Start() { platform::StartWriteback(fd_); }

void Writeback::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return asked_ || stop_; });
        if (stop_) return;
        asked_ = false;
        // Start may wait for the disk, and a writer in Wrote would wait with it if mutex_ stayed
        // held. Requests made meanwhile merge into one through asked_.
        lock.unlock();
        Start();
        lock.lock();
    }
}

void Writeback::Wrote(std::size_t size) {
    if (unstarted_.fetch_add(size, std::memory_order_relaxed) + size < kEvery) return;
    unstarted_.store(0, std::memory_order_relaxed);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stop_) return;
        asked_ = true;
        if (!thread_.joinable()) {
            try {
                thread_ = std::thread([this] { Run(); });
            } catch (const std::system_error &) {
                stop_ = true;  // no thread: the fsync writes it all, as it would anyway
            }
        }
    }
    wake_.notify_one();
}

void Writeback::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
}

}  // namespace tarvik_convert
