// A fixed set of calls covering every conversion and grid, copies, overlaps
// and refusals, each with the exact memory image it must leave behind. The
// plan is built (and allocates) up front; running it allocates nothing and
// makes no system call of its own, so whatever a check sees during a run
// comes from the library.
#ifndef TARVIK_PROMISES_CALL_PLAN_H
#define TARVIK_PROMISES_CALL_PLAN_H

#include <array>
#include <cstdint>
#include <vector>

namespace tarvik::promises {

// One call works inside one arena: the source sits at SourceOffset, the
// result either at a separate place or shifted against the source, and
// every other double is a guard that must come back unchanged.
inline constexpr int ArenaSize = 136;
inline constexpr int SourceOffset = 44;
inline constexpr int SeparateResultOffset = 88;
using Arena = std::array<double, ArenaSize>;

struct PlannedCall {
    std::int32_t count;
    std::int32_t from;
    std::int32_t to;
    std::int32_t condition;
    int resultOffset;
    bool nullSource;
    bool nullResult;
    std::int32_t expectedStatus;
    Arena before;
    Arena after;
};

using TransformFunction = std::int32_t (*)(const double *, std::int32_t, std::int32_t, std::int32_t,
                                           std::int32_t, double *);

// Every conversion on every grid (random, special-value, in-place and
// overlapping curves), copies of many lengths and codes, and refusals of
// every kind. Deterministic for a given seed.
std::vector<PlannedCall> BuildCallPlan(std::uint64_t seed);

// Makes the call in `scratch` and returns true when status and memory are
// exactly as planned. A NaN output only has to be a NaN: its payload is not
// part of the result.
bool RunPlannedCall(const PlannedCall &call, TransformFunction transform, Arena &scratch) noexcept;

// Runs the whole plan `rounds` times and returns the number of wrong calls.
// Safe in a process that may make no system call and no allocation.
std::uint32_t RunCallPlan(const std::vector<PlannedCall> &plan, TransformFunction transform,
                          int rounds, Arena &scratch) noexcept;

}  // namespace tarvik::promises

#endif
