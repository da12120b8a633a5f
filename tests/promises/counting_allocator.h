// Every C and C++ allocation entry point of this process, replaced by one
// that counts while a window is open and forwards to the allocator it hides
// (the C library's, or a sanitizer's or valgrind's when one is present).
#ifndef TARVIK_PROMISES_COUNTING_ALLOCATOR_H
#define TARVIK_PROMISES_COUNTING_ALLOCATOR_H

#include <cstdint>

namespace tarvik::promises {

void OpenAllocationWindow() noexcept;
// Returns the number of allocation and release calls since the window opened.
std::uint64_t CloseAllocationWindow() noexcept;

}  // namespace tarvik::promises

#endif
