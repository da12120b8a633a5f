/*
 * Checks that calling the transform from many threads at once gives bit for bit what a single
 * thread got. One thread first computes the expected curve for each grid and catalogued
 * conversion; the workers then only read those jobs and write to their own buffers. The start flag
 * and the mismatch counter are the only state changed across threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "test_support.h"

namespace {

using namespace tarvik;
using tarvik::test::Bits;
using tarvik::test::Grids;

// The block is an index into CalKeyTable, which supplies the codes for the call.
struct Job {
    std::int32_t n;
    int block;
    std::vector<double> source;
    std::vector<double> expected;
};

TEST(Concurrency, ManyThreadsGetTheSameResultsAsOne) {
    std::mt19937_64 rng(99);
    std::vector<Job> jobs;
    for (std::int32_t n : Grids) {
        for (int p = 0; p < CalConversionCount; ++p) {
            Job job{n, p, tarvik::test::RandomCurve(rng, n), std::vector<double>(n)};
            const CalTransformKey &key = CalKeyTable[p];
            ASSERT_EQ(TarvikCalTransform(job.source.data(), n, key.from, key.to, key.condition,
                                         job.expected.data()),
                      1);
            jobs.push_back(std::move(job));
        }
    }

    std::atomic<int> mismatches{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t) {
        // The thread number is captured by value because the loop goes on changing it.
        threads.emplace_back([&, t] {
            while (!go.load()) {
                std::this_thread::yield();
            }
            // Must hold the largest count in Grids.
            double out[40];
            for (int round = 0; round < 300; ++round) {
                // Starting at a different job per thread mixes conversions: in round 0, thread 3
                // takes job 3 while thread 0 takes job 0.
                const Job &job = jobs[static_cast<std::size_t>(round + t) % jobs.size()];
                const CalTransformKey &key = CalKeyTable[job.block];
                if (TarvikCalTransform(job.source.data(), job.n, key.from, key.to, key.condition,
                                       out) != 1) {
                    ++mismatches;
                    continue;
                }
                for (int i = 0; i < job.n; ++i) {
                    if (Bits(out[i]) != Bits(job.expected[static_cast<std::size_t>(i)])) {
                        ++mismatches;
                    }
                }
            }
        });
    }
    go = true;
    // Joining first makes the counter final and keeps the captured locals alive while workers use
    // them.
    for (std::thread &thread : threads) {
        thread.join();
    }
    EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
