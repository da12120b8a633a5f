// Starts the kernel's writeback of a file's dirty pages as the file grows,
// so that the fsync before it is renamed into place finds little left to
// write. The start is asked of a thread of its own: the request (sync_file_range) may wait
// for the disk's queue, and a thread that writes the output would wait with it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform.h"

namespace tarvik_convert {

class Writeback {
public:
    explicit Writeback(platform::Handle fd) : fd_(fd) {}
    ~Writeback() { Stop(); }
    Writeback(const Writeback &) = delete;
    Writeback &operator=(const Writeback &) = delete;

    // `size` more bytes were written, on any thread.
    void Wrote(std::size_t size);
    // Waits for the thread; before the file is synced and closed.
    void Stop();
    void Reset() { unstarted_.store(0, std::memory_order_relaxed); }

private:
    static constexpr std::uint64_t kEvery = std::uint64_t{8} << 20;
    void Run();
    void Start();  // what is dirty and not yet under way

    const platform::Handle fd_;
    std::atomic<std::uint64_t> unstarted_{0};  // written since writeback was last asked for
    std::mutex mutex_;
    std::condition_variable wake_;
    bool asked_ = false, stop_ = false;
    std::thread thread_;
};

}  // namespace tarvik_convert
