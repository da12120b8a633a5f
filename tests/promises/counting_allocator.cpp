/*
 * Takes the place of the C and C++ allocation functions, counts calls to them while a window is
 * open, and passes them on to the next allocator in the lookup order. An entry point counts, then
 * goes through Real, which finds the hidden functions with dlsym on first use and keeps them.
 * While that lookup runs, requests from the same thread are served from a fixed buffer, and
 * pointers into that buffer must never reach the hidden allocator. The window flag and the counter
 * are shared by all threads.
 */
#include "counting_allocator.h"

#include <dlfcn.h>
#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

namespace tarvik::promises {
namespace {

std::atomic<bool> windowOpen{false};
std::atomic<std::uint64_t> callsInWindow{0};

void Count() noexcept {
    if (windowOpen.load(std::memory_order_relaxed)) {
        callsInWindow.fetch_add(1, std::memory_order_relaxed);
    }
}

// dlsym may itself allocate before the real functions are known; those few
// early requests come from here and are never handed back.
alignas(std::max_align_t) unsigned char bootstrap[16384];
std::atomic<std::size_t> bootstrapUsed{0};

// Rounds the size up to the alignment of max_align_t; if that is 16, a request for 20 bytes takes
// (20 + 15) & ~15 = 32. The atomic add gives concurrent callers separate ranges, and blocks come
// back zeroed, which calloc relies on.
void *BootstrapAllocate(std::size_t size) noexcept {
    const std::size_t rounded =
        (size + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);
    const std::size_t offset = bootstrapUsed.fetch_add(rounded);
    if (offset + rounded > sizeof bootstrap) {
        return nullptr;
    }
    return std::memset(bootstrap + offset, 0, rounded);
}

bool FromBootstrap(const void *pointer) noexcept {
    const auto *byte = static_cast<const unsigned char *>(pointer);
    return byte >= bootstrap && byte < bootstrap + sizeof bootstrap;
}

struct RealAllocator {
    void *(*malloc)(std::size_t);
    void *(*calloc)(std::size_t, std::size_t);
    void *(*realloc)(void *, std::size_t);
    void (*free)(void *);
    void *(*memalign)(std::size_t, std::size_t);
    int (*posixMemalign)(void **, std::size_t, std::size_t);
};

// Kept per thread, because only the thread inside dlsym must be stopped from entering the lookup
// again.
thread_local bool resolving = false;

const RealAllocator *Real() noexcept {
    static std::atomic<const RealAllocator *> resolved{nullptr};
    static RealAllocator real;
    // Pairs with the release store below: a thread that sees the pointer also sees all six
    // functions filled in.
    if (const RealAllocator *done = resolved.load(std::memory_order_acquire)) {
        return done;
    }
    // Reached when dlsym allocates and so re-enters Real. Returning null sends the request to the
    // bootstrap buffer instead of recursing without end.
    if (resolving) {
        return nullptr;
    }
    resolving = true;
    real.malloc = reinterpret_cast<void *(*)(std::size_t)>(dlsym(RTLD_NEXT, "malloc"));
    real.calloc = reinterpret_cast<void *(*)(std::size_t, std::size_t)>(dlsym(RTLD_NEXT, "calloc"));
    real.realloc = reinterpret_cast<void *(*)(void *, std::size_t)>(dlsym(RTLD_NEXT, "realloc"));
    real.free = reinterpret_cast<void (*)(void *)>(dlsym(RTLD_NEXT, "free"));
    real.memalign =
        reinterpret_cast<void *(*)(std::size_t, std::size_t)>(dlsym(RTLD_NEXT, "memalign"));
    real.posixMemalign = reinterpret_cast<int (*)(void **, std::size_t, std::size_t)>(
        dlsym(RTLD_NEXT, "posix_memalign"));
    resolving = false;
    // The wrappers call through these pointers without a check, so a missing one has to end the
    // process here.
    if (real.malloc == nullptr || real.calloc == nullptr || real.realloc == nullptr ||
        real.free == nullptr || real.memalign == nullptr || real.posixMemalign == nullptr) {
        std::abort();
    }
    resolved.store(&real, std::memory_order_release);
    return &real;
}

// Does not count, so an entry point must do so itself. It calls the hidden malloc directly, not
// the one defined below.
void *Allocate(std::size_t size) noexcept {
    const RealAllocator *real = Real();
    return real == nullptr ? BootstrapAllocate(size) : real->malloc(size);
}

void *AllocateAligned(std::size_t alignment, std::size_t size) noexcept {
    const RealAllocator *real = Real();
    return real == nullptr ? BootstrapAllocate(size) : real->memalign(alignment, size);
}

void Release(void *pointer) noexcept {
    // The hidden free did not hand out bootstrap blocks and cannot take them back, so they stay in
    // use until the process ends.
    if (pointer == nullptr || FromBootstrap(pointer)) {
        return;
    }
    if (const RealAllocator *real = Real()) {
        real->free(pointer);
    }
}

}  // namespace

void OpenAllocationWindow() noexcept {
    // Reset before opening; the other way round, a call by another thread could be counted and
    // then wiped.
    callsInWindow.store(0);
    windowOpen.store(true);
}

std::uint64_t CloseAllocationWindow() noexcept {
    windowOpen.store(false);
    return callsInWindow.load();
}

}  // namespace tarvik::promises

using tarvik::promises::Allocate;
using tarvik::promises::AllocateAligned;
using tarvik::promises::Count;
using tarvik::promises::Real;
using tarvik::promises::Release;

extern "C" {

void *malloc(std::size_t size) {
    Count();
    return Allocate(size);
}

void *calloc(std::size_t count, std::size_t size) {
    Count();
    const tarvik::promises::RealAllocator *real = Real();
    if (real == nullptr) {
        return size != 0 && count > SIZE_MAX / size
                   ? nullptr
                   : tarvik::promises::BootstrapAllocate(count * size);
    }
    return real->calloc(count, size);
}

void *realloc(void *pointer, std::size_t size) {
    Count();
    // A bootstrap block must move, since the hidden realloc does not know it. If no new block can
    // be had, null is returned and the old one stays intact.
    if (tarvik::promises::FromBootstrap(pointer)) {
        void *moved = Allocate(size);
        if (moved != nullptr) {
            // The old block's size is unknown; it cannot reach past the arena.
            const auto *end = tarvik::promises::bootstrap + sizeof tarvik::promises::bootstrap;
            // Bounds the copy to the buffer: a block starting at byte 16000 of 16384 that grows to
            // 1000 copies 384 bytes.
            const auto left = static_cast<std::size_t>(end - static_cast<unsigned char *>(pointer));
            std::memcpy(moved, pointer, size < left ? size : left);
        }
        return moved;
    }
    const tarvik::promises::RealAllocator *real = Real();
    return real == nullptr ? tarvik::promises::BootstrapAllocate(size)
                           : real->realloc(pointer, size);
}

void *reallocarray(void *pointer, std::size_t count, std::size_t size) {
    if (size != 0 && count > SIZE_MAX / size) {
        // Counted here because this path never gets to realloc, which does the counting for the
        // other one.
        Count();
        errno = ENOMEM;
        return nullptr;
    }
    return realloc(pointer, count * size);
}

void free(void *pointer) {
    Count();
    Release(pointer);
}

void *memalign(std::size_t alignment, std::size_t size) {
    Count();
    return AllocateAligned(alignment, size);
}

void *aligned_alloc(std::size_t alignment, std::size_t size) {
    Count();
    return AllocateAligned(alignment, size);
}

int posix_memalign(void **out, std::size_t alignment, std::size_t size) {
    Count();
    const tarvik::promises::RealAllocator *real = Real();
    if (real == nullptr) {
        *out = tarvik::promises::BootstrapAllocate(size);
        return *out == nullptr ? ENOMEM : 0;
    }
    return real->posixMemalign(out, alignment, size);
}

void *valloc(std::size_t size) {
    Count();
    return AllocateAligned(4096, size);
}

void *pvalloc(std::size_t size) {
    Count();
    // Rounds up to whole 4096-byte pages: 5000 becomes (5000 + 4095) & ~4095 = 8192.
    return AllocateAligned(4096, (size + 4095) & ~std::size_t{4095});
}

}  // extern "C"

// The C++ forms count once here and once more in malloc; any count is a fault.
void *operator new(std::size_t size) {
    Count();
    // Allocate bypasses the malloc above, so a plain new adds one to the count. A zero size
    // becomes 1 because operator new must return a non-null pointer on success.
    if (void *pointer = Allocate(size == 0 ? 1 : size)) {
        return pointer;
    }
    throw std::bad_alloc();
}
void *operator new[](std::size_t size) { return operator new(size); }
void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
    Count();
    return Allocate(size == 0 ? 1 : size);
}
void *operator new[](std::size_t size, const std::nothrow_t &tag) noexcept {
    return operator new(size, tag);
}
void *operator new(std::size_t size, std::align_val_t alignment) {
    Count();
    if (void *pointer =
            AllocateAligned(static_cast<std::size_t>(alignment), size == 0 ? 1 : size)) {
        return pointer;
    }
    throw std::bad_alloc();
}
void *operator new[](std::size_t size, std::align_val_t alignment) {
    return operator new(size, alignment);
}
void *operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t &) noexcept {
    Count();
    return AllocateAligned(static_cast<std::size_t>(alignment), size == 0 ? 1 : size);
}
void *operator new[](std::size_t size, std::align_val_t alignment,
                     const std::nothrow_t &tag) noexcept {
    return operator new(size, alignment, tag);
}

// The other delete forms end here. They can drop size and alignment because free takes blocks from
// malloc and memalign alike.
void operator delete(void *pointer) noexcept {
    Count();
    Release(pointer);
}
void operator delete[](void *pointer) noexcept { operator delete(pointer); }
void operator delete(void *pointer, std::size_t) noexcept { operator delete(pointer); }
void operator delete[](void *pointer, std::size_t) noexcept { operator delete(pointer); }
void operator delete(void *pointer, const std::nothrow_t &) noexcept { operator delete(pointer); }
void operator delete[](void *pointer, const std::nothrow_t &) noexcept { operator delete(pointer); }
void operator delete(void *pointer, std::align_val_t) noexcept { operator delete(pointer); }
void operator delete[](void *pointer, std::align_val_t) noexcept { operator delete(pointer); }
void operator delete(void *pointer, std::size_t, std::align_val_t) noexcept {
    operator delete(pointer);
}
void operator delete[](void *pointer, std::size_t, std::align_val_t) noexcept {
    operator delete(pointer);
}
void operator delete(void *pointer, std::align_val_t, const std::nothrow_t &) noexcept {
    operator delete(pointer);
}
void operator delete[](void *pointer, std::align_val_t, const std::nothrow_t &) noexcept {
    operator delete(pointer);
}
