// The library allocates nothing during a call: every allocation entry point
// of the process is counted while the calls run.
#include <gtest/gtest.h>

#include <cstdio>
#include <new>

#include "TarvikStandard.h"
#include "call_plan.h"
#include "counting_allocator.h"

namespace {

using namespace tarvik::promises;

// fopen allocates its FILE inside the C library (a sanitizer may serve
// strdup itself, but not this).
[[gnu::noinline]] void AllocateThroughTheCLibrary() {
    if (std::FILE *file = std::fopen("/dev/null", "r")) {
        std::fclose(file);
    }
}

// Called through pointers: a new-expression's allocation may be elided by
// the optimiser, a call of the function itself may not.
[[gnu::noinline]] void AllocateThroughOperatorNew() {
    void *(*volatile allocate)(std::size_t) = &::operator new;
    void (*volatile release)(void *) noexcept = &::operator delete;
    release(allocate(sizeof(long double)));
}

// Without this the zero below would prove nothing.
TEST(NoAllocation, TheCounterSeesAllocationsByOtherLibraries) {
    OpenAllocationWindow();
    AllocateThroughTheCLibrary();
    const std::uint64_t cCalls = CloseAllocationWindow();
    EXPECT_GE(cCalls, 2u) << "fopen and fclose went uncounted";

    OpenAllocationWindow();
    AllocateThroughOperatorNew();
    const std::uint64_t cxxCalls = CloseAllocationWindow();
    EXPECT_GE(cxxCalls, 2u) << "new and delete went uncounted";
}

TEST(NoAllocation, NoCallAllocatesOrReleases) {
    const std::vector<PlannedCall> plan = BuildCallPlan(7);
    Arena scratch{};
    OpenAllocationWindow();
    const std::uint32_t wrong = RunCallPlan(plan, &TarvikCalTransform, 3, scratch);
    const std::uint64_t allocations = CloseAllocationWindow();
    EXPECT_EQ(allocations, 0u) << "allocation calls during " << plan.size() * 3 << " calls";
    EXPECT_EQ(wrong, 0u);
}

}  // namespace
