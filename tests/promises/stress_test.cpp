// Many threads call every conversion, copy and refusal at once, some reading
// one shared input. Run under ThreadSanitizer it shows that a call touches no
// shared mutable state; in any build it shows that threads see the results a
// single thread sees.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "TarvikStandard.h"
#include "call_plan.h"
#include "test_support.h"

namespace {

using namespace tarvik::promises;

constexpr int Threads = 24;
constexpr int Rounds = 4;

struct SharedConversion {
    std::int32_t n, from, to, condition;
    std::vector<double> expected;
};

TEST(Stress, ManyThreadsCallEveryConversionAtOnce) {
    const std::vector<PlannedCall> plan = BuildCallPlan(31);
    std::mt19937_64 rng(5);
    const std::vector<double> sharedSource = tarvik::test::RandomCurve(rng, 40);
    std::vector<SharedConversion> shared;
    for (std::int32_t n : tarvik::test::Grids) {
        for (int block = 0; block < tarvik::CalConversionCount; ++block) {
            const tarvik::CalTransformKey &key = tarvik::CalKeyTable[block];
            std::vector<double> head(sharedSource.begin(), sharedSource.begin() + n);
            shared.push_back(
                {n, key.from, key.to, key.condition, tarvik::test::ReferenceCurve(n, block, head)});
        }
    }

    std::atomic<int> ready{0};
    std::atomic<std::uint32_t> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([&] {
            Arena scratch{};
            double out[40];
            ready.fetch_add(1);
            while (ready.load() < Threads) {
                std::this_thread::yield();
            }
            for (int round = 0; round < Rounds; ++round) {
                wrong += RunCallPlan(plan, &TarvikCalTransform, 1, scratch);
                for (const SharedConversion &c : shared) {
                    const bool ok = TarvikCalTransform(sharedSource.data(), c.n, c.from, c.to,
                                                       c.condition, out) == 1 &&
                                    std::memcmp(out, c.expected.data(),
                                                sizeof(double) * c.expected.size()) == 0;
                    wrong += ok ? 0 : 1;
                }
            }
        });
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong.load(), 0u);
}

}  // namespace
