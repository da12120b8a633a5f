/*
 * Builds a list of library calls, with the status and memory image expected from each, then
 * replays them against a given function. Building goes from a table row or loop through Add to
 * PlanOutcome, which derives the expected arena from the one before the call with the test support
 * code's reference arithmetic. Running copies the stored arena into a scratch one, makes the call
 * there and compares status and memory. A plan is only read while running, so threads can share it
 * if each brings its own scratch arena.
 */
#include "call_plan.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <stdexcept>

#include "test_support.h"

namespace tarvik::promises {
namespace {

using tarvik::test::Bits;

constexpr double GuardValue = -1.2345678901234567e-130;

// Decided from the documented contract alone, not from the library's lookup.
bool IsCatalogued(std::int32_t from, std::int32_t to, std::int32_t condition) {
    const auto isStandard = [](std::int32_t code) { return code >= 0 && code <= 2; };
    return from != to && isStandard(from) && isStandard(to) && (condition == 0 || condition == 1);
}

bool IsGrid(std::int32_t count) { return count == 31 || count == 36 || count == 40; }

// Gives 1 for a call that should succeed and 0 for a refusal. Equal codes are tested first, so a
// copy may use codes and counts a conversion may not: count 7 with codes 5 and 5 gives 1. A copy
// of zero or fewer samples succeeds even with null arrays, while a conversion with count 0 fails
// the grid test.
std::int32_t ContractStatus(const PlannedCall &call) {
    const bool pointers = !call.nullSource && !call.nullResult;
    if (call.from == call.to) {
        return call.count <= 0 || pointers ? 1 : 0;
    }
    return IsCatalogued(call.from, call.to, call.condition) && IsGrid(call.count) && pointers;
}

// The index found here also picks the coefficient rows, so the key table and the row tables must
// keep their conversions in the same order.
int BlockOf(std::int32_t from, std::int32_t to, std::int32_t condition) {
    for (int block = 0; block < CalConversionCount; ++block) {
        const CalTransformKey &key = CalKeyTable[block];
        if (key.from == from && key.to == to && key.condition == condition) {
            return block;
        }
    }
    throw std::logic_error("a catalogued conversion has no block in the key table");
}

// Needs the other fields of the call filled in first. The expected arena starts as a copy of the
// one before, so a refusal or an empty copy expects no change at all.
void PlanOutcome(PlannedCall &call) {
    call.expectedStatus = ContractStatus(call);
    call.after = call.before;
    if (call.expectedStatus == 0 || call.count <= 0) {
        return;
    }
    const auto count = static_cast<std::size_t>(call.count);
    double *result = call.after.data() + call.resultOffset;
    if (call.from == call.to) {
        // Source and result may overlap inside this one arena, as when 31 samples move from 44 to
        // 47, so memcpy would not do. Moving bytes also keeps NaN payloads.
        std::memmove(result, call.after.data() + SourceOffset, count * sizeof(double));
        return;
    }
    const int block = BlockOf(call.from, call.to, call.condition);
    // Reads from the untouched arena, not the one being written: with a shifted result, outputs
    // can land on source samples that later rows still need.
    const double *source = call.before.data() + SourceOffset;
    for (std::int32_t i = 0; i < call.count; ++i) {
        result[i] = tarvik::test::ReferenceSample(tarvik::test::Row(call.count, block, i), source);
    }
}

Arena GuardedArena() {
    Arena arena;
    arena.fill(GuardValue);
    return arena;
}

// The curve must fit in the 92 doubles from SourceOffset to the arena's end, since the copy checks
// no bound. A curve of 40 fills 44 to 83 and leaves four guards before the separate result at 88.
Arena ArenaWithCurve(const std::vector<double> &curve) {
    Arena arena = GuardedArena();
    std::copy(curve.begin(), curve.end(), arena.begin() + SourceOffset);
    return arena;
}

// Special values in a shuffled order, with NaNs, so that infinities meet
// finite taps, each other and NaNs inside one four-tap sum.
std::vector<double> SpecialCurve(std::mt19937_64 &rng, std::int32_t n) {
    std::vector<double> pool = tarvik::test::SpecialValues();
    pool.push_back(std::numeric_limits<double>::quiet_NaN());
    pool.push_back(-std::numeric_limits<double>::quiet_NaN());
    pool.push_back(std::numeric_limits<double>::max() / 2);
    pool.push_back(-std::numeric_limits<double>::denorm_min() * 3);
    std::vector<double> curve(static_cast<std::size_t>(n));
    for (double &sample : curve) {
        sample = pool[rng() % pool.size()];
    }
    return curve;
}

struct CallShape {
    std::int32_t count, from, to, condition;
    int resultOffset;
    bool nullSource = false;
    bool nullResult = false;
};

void Add(std::vector<PlannedCall> &plan, const CallShape &shape, const Arena &before) {
    PlannedCall call{};
    call.count = shape.count;
    call.from = shape.from;
    call.to = shape.to;
    call.condition = shape.condition;
    call.resultOffset = shape.resultOffset;
    call.nullSource = shape.nullSource;
    call.nullResult = shape.nullResult;
    call.before = before;
    PlanOutcome(call);
    plan.push_back(call);
}

void AddConversions(std::vector<PlannedCall> &plan, std::mt19937_64 &rng) {
    for (std::int32_t n : tarvik::test::Grids) {
        for (const CalTransformKey &key : CalKeyTable) {
            const CallShape separate{n, key.from, key.to, key.condition, SeparateResultOffset};
            Add(plan, separate, ArenaWithCurve(tarvik::test::RandomCurve(rng, n)));
            Add(plan, separate, ArenaWithCurve(SpecialCurve(rng, n)));

            CallShape inPlace = separate;
            inPlace.resultOffset = SourceOffset;
            Add(plan, inPlace, ArenaWithCurve(tarvik::test::RandomCurve(rng, n)));

            std::uniform_int_distribution<int> shift(1, n - 1);
            CallShape shifted = separate;
            // A shift of 1 to n - 1 either way leaves at least one slot shared by source and
            // result. For n = 40 the result starts between 5 and 83 and ends at 122 at the latest,
            // inside the arena of 136.
            shifted.resultOffset = SourceOffset + (rng() % 2 ? shift(rng) : -shift(rng));
            Add(plan, shifted, ArenaWithCurve(tarvik::test::RandomCurve(rng, n)));
        }
    }
}

void AddCopies(std::vector<PlannedCall> &plan, std::mt19937_64 &rng) {
    const Arena curve = ArenaWithCurve(SpecialCurve(rng, 40));
    const CallShape copies[] = {
        {31, 0, 0, 0, SeparateResultOffset},
        {36, 1, 1, 1, SeparateResultOffset},
        {40, 2, 2, 0, SeparateResultOffset},
        {7, 5, 5, 9, SeparateResultOffset},
        {1, -7, -7, -1, SeparateResultOffset},
        {40, INT32_MIN, INT32_MIN, 0, SeparateResultOffset},
        {13, INT32_MAX, INT32_MAX, INT32_MIN, SeparateResultOffset},
        {40, 2, 2, 1, SourceOffset},
        {31, 0, 0, 0, SourceOffset + 3},
        {36, 1, 1, 0, SourceOffset - 5},
        {40, 4, 4, 4, SourceOffset + 1},
        {0, 1, 1, 0, SeparateResultOffset},
        {-3, 1, 1, 0, SeparateResultOffset},
        {INT32_MIN, 9, 9, 9, SeparateResultOffset},
        {0, 2, 2, 0, SeparateResultOffset, true, true},
        {-1, 3, 3, 0, SeparateResultOffset, true, false},
        {5, 0, 0, 0, SeparateResultOffset, true, false},
        {5, 0, 0, 0, SeparateResultOffset, false, true},
    };
    for (const CallShape &shape : copies) {
        Add(plan, shape, curve);
    }
}

void AddRefusals(std::vector<PlannedCall> &plan, std::mt19937_64 &rng) {
    // ContractStatus gives 0 for each row below, so the arena must stay as it was. A count of
    // INT32_MAX therefore never reaches the loop in PlanOutcome.
    const Arena curve = ArenaWithCurve(tarvik::test::RandomCurve(rng, 40));
    const CallShape refusals[] = {
        // Triples that are not catalogued, on supported grids.
        {31, 1, 2, 2, SeparateResultOffset},
        {36, 1, 2, -1, SeparateResultOffset},
        {31, 3, 0, 0, SeparateResultOffset},
        {40, 0, 3, 1, SeparateResultOffset},
        {36, -1, 1, 0, SeparateResultOffset},
        {31, 2, INT32_MIN, 0, SeparateResultOffset},
        {40, 0, 1, INT32_MAX, SeparateResultOffset},
        // Catalogued triples on unsupported grids.
        {30, 1, 2, 0, SeparateResultOffset},
        {41, 1, 2, 0, SeparateResultOffset},
        {32, 1, 2, 0, SeparateResultOffset},
        {35, 0, 1, 1, SeparateResultOffset},
        {39, 2, 0, 1, SeparateResultOffset},
        {0, 1, 0, 0, SeparateResultOffset},
        {-3, 1, 0, 0, SeparateResultOffset},
        {INT32_MIN, 2, 1, 0, SeparateResultOffset},
        {INT32_MAX, 0, 2, 1, SeparateResultOffset},
        // In place, so a stray write would also corrupt the input.
        {37, 2, 1, 1, SourceOffset},
        {36, 2, 1, 7, SourceOffset},
        // Missing arrays on calls that would touch samples.
        {31, 1, 2, 0, SeparateResultOffset, true, false},
        {36, 0, 1, 1, SeparateResultOffset, false, true},
        {40, 2, 0, 0, SeparateResultOffset, true, true},
        {0, 1, 2, 0, SeparateResultOffset, true, true},
    };
    for (const CallShape &shape : refusals) {
        Add(plan, shape, curve);
    }
}

}  // namespace

std::vector<PlannedCall> BuildCallPlan(std::uint64_t seed) {
    // One engine feeds all three steps in turn, so adding, removing or reordering a draw changes
    // the curves planned after it for the same seed.
    std::mt19937_64 rng(seed);
    std::vector<PlannedCall> plan;
    AddConversions(plan, rng);
    AddCopies(plan, rng);
    AddRefusals(plan, rng);
    return plan;
}

bool RunPlannedCall(const PlannedCall &call, TransformFunction transform, Arena &scratch) noexcept {
    scratch = call.before;
    const double *source = call.nullSource ? nullptr : scratch.data() + SourceOffset;
    double *result = call.nullResult ? nullptr : scratch.data() + call.resultOffset;
    const std::int32_t status =
        transform(source, call.count, call.from, call.to, call.condition, result);
    if (status != call.expectedStatus) {
        return false;
    }
    const bool converted = call.expectedStatus == 1 && call.from != call.to;
    for (int i = 0; i < ArenaSize; ++i) {
        const double want = call.after[static_cast<std::size_t>(i)];
        const double got = scratch[static_cast<std::size_t>(i)];
        // Marks the slots a conversion writes: offset 88 with count 31 gives 88 to 118. Only there
        // may a NaN differ in payload; copies, guards and unwritten source samples must match bit
        // for bit.
        const bool output =
            converted && i >= call.resultOffset && i - call.resultOffset < call.count;
        if (output && std::isnan(want)) {
            if (!std::isnan(got)) {
                return false;
            }
        } else if (Bits(want) != Bits(got)) {
            return false;
        }
    }
    return true;
}

std::uint32_t RunCallPlan(const std::vector<PlannedCall> &plan, TransformFunction transform,
                          int rounds, Arena &scratch) noexcept {
    std::uint32_t wrong = 0;
    for (int round = 0; round < rounds; ++round) {
        for (const PlannedCall &call : plan) {
            // A wrong call adds one and the run goes on, so the total can reach rounds times the
            // plan's size.
            wrong += RunPlannedCall(call, transform, scratch) ? 0 : 1;
        }
    }
    return wrong;
}

}  // namespace tarvik::promises
