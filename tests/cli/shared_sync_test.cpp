// The group commit's rule: a caller is answered only by a run begun after
// its call, runs of a key never overlap, and callers that arrive while one
// is under way share the next.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "shared_sync.h"

namespace tarvik_convert {
namespace {

TEST(SharedSync, EachCallerIsAnsweredByARunBegunAfterItsCall) {
    // Each run returns its number, so a caller sees which run answered it.
    std::atomic<int> begun{0}, running{0}, mostAtOnce{0};
    const auto sync = [&] {
        const int now = ++running;
        int most = mostAtOnce.load();
        while (now > most && !mostAtOnce.compare_exchange_weak(most, now)) {
        }
        const int run = ++begun;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        --running;
        return run;
    };
    constexpr int kThreads = 12, kCalls = 150;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int c = 0; c < kCalls; ++c) {
                const int before = begun.load();
                if (SyncBegunAfterNow("stress", sync) <= before) ++wrong;
            }
        });
    }
    for (std::thread &thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(mostAtOnce.load(), 1);
    EXPECT_LE(begun.load(), kThreads * kCalls);
}

TEST(SharedSync, CallersDuringARunShareTheNextAndGetItsFailure) {
    std::mutex mutex;
    std::condition_variable changed;
    bool firstStarted = false, release = false;
    int runs = 0;
    const auto sync = [&] {
        std::unique_lock<std::mutex> lock(mutex);
        const int run = ++runs;
        if (run == 1) {
            firstStarted = true;
            changed.notify_all();
            changed.wait(lock, [&] { return release; });
            return 0;
        }
        return 5;  // the second run fails (EIO)
    };
    int first = -1;
    std::thread leader([&] { first = SyncBegunAfterNow("shared", sync); });
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return firstStarted; });
    }
    std::vector<int> late(4, -1);
    std::vector<std::thread> waiting;
    for (int &result : late) {
        waiting.emplace_back([&result, &sync] { result = SyncBegunAfterNow("shared", sync); });
    }
    // Every late caller is queued behind the first run before it ends.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    {
        std::lock_guard<std::mutex> lock(mutex);
        release = true;
    }
    changed.notify_all();
    leader.join();
    for (std::thread &thread : waiting) thread.join();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(late, std::vector<int>(4, 5));
    // A later caller gets a run of its own, not the old failure.
    EXPECT_EQ(SyncBegunAfterNow("shared", [] { return 0; }), 0);
}

}  // namespace
}  // namespace tarvik_convert
