#include "framework/heap_prefault.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>

#if defined(__GLIBC__)
#include <unistd.h>
#endif

HeapPrefault::Pages HeapPrefault::grow(std::size_t bytes)
{
#if defined(__GLIBC__)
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
#if defined(__GLIBC__)
    // A write fault per page takes only the heap mapping's own lock, where
    // populating through madvise held the memory map's, which every mmap,
    // mprotect and munmap of the caller then waited for. The write is a zero
    // swapped for a zero: a byte that is not zero was written, so its page
    // is in already, and nothing the caller writes meanwhile is undone.
    const auto page = std::size_t(sysconf(_SC_PAGESIZE));
    constexpr std::size_t kStep = std::size_t(256) << 10;
    for (char *step = pages.begin; step < pages.end;) {
        char *const stepEnd = step + std::min(kStep, std::size_t(pages.end - step));
        // Only pages the heap still holds: those it gave back meanwhile are
        // no longer mapped.
        if (static_cast<char *>(sbrk(0)) < stepEnd)
            return;
        for (char *at = step; at < stepEnd; at += page) {
            char zero = 0;
            std::atomic_ref<char>(*at).compare_exchange_strong(zero, 0, std::memory_order_relaxed);
        }
        step = stepEnd;
    }
#else
    (void)pages;
#endif
}
