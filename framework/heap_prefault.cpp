#include "framework/heap_prefault.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#if defined(__GLIBC__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

#if defined(__GLIBC__) && defined(MADV_POPULATE_WRITE)
// Faulted in a step at a time, so the caller's own mappings (a thread's
// stack, a loaded library) wait for one step at most, not for the whole.
constexpr std::size_t kStep = std::size_t(256) << 10;
#endif

} // namespace

HeapPrefault::Pages HeapPrefault::grow(std::size_t bytes)
{
#if defined(__GLIBC__) && defined(MADV_POPULATE_WRITE)
    const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    // volatile: a block freed unused is otherwise never allocated at all.
    void *volatile apart = std::malloc(bytes);
    std::free(apart);
    const std::size_t topBytes = bytes - std::min(bytes / 2, std::size_t(64) << 10);
    char *const top = static_cast<char *>(std::malloc(topBytes));
    char *const heapEnd = static_cast<char *>(sbrk(0));
    std::free(top);
    // Not at the heap's top (the allocator keeps no heap there, or was told
    // a size of its own for separate pages): nothing to fault in.
    if (!top || heapEnd < top + topBytes || heapEnd > top + topBytes + (std::size_t(1) << 20))
        return {};
    return {reinterpret_cast<char *>((std::uintptr_t(top) + page - 1) & ~(page - 1)), heapEnd};
#else
    (void)bytes;
    return {};
#endif
}

void HeapPrefault::faultIn(Pages pages)
{
#if defined(__GLIBC__) && defined(MADV_POPULATE_WRITE)
    for (char *at = pages.begin; at < pages.end; at += kStep) {
        if (madvise(at, std::min(kStep, std::size_t(pages.end - at)), MADV_POPULATE_WRITE) != 0)
            return; // An older kernel, or the heap was given back meanwhile.
    }
#else
    (void)pages;
#endif
}
