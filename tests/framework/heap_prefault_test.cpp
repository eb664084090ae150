#include "framework/heap_prefault.h"
#include "tests/support/page_faults.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <unistd.h>

#include <sys/mman.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kHeap = std::size_t(12) << 20;

// The first frame's case: the window's backing store, allocated and painted
// after the heap was faulted in, takes no fault of its own (about a thousand
// without).
TEST(HeapPrefaultTest, AWindowSizedImageAllocatedAfterwardsTakesNoPageFaults)
{
    HeapPrefault::faultIn(HeapPrefault::grow(kHeap));
    const long faults = faultsPaintingAWindowImage();
    ASSERT_GE(faults, 0);
    EXPECT_LT(faults, 16);
}

// Blocks the caller allocates and fills while the pages are faulted in keep
// every byte they were given.
TEST(HeapPrefaultTest, BlocksFilledWhileItFaultsInKeepTheirContents)
{
    constexpr std::size_t kBlock = 4000;
    std::vector<std::uint32_t *> blocks;
    {
        std::jthread faulting(HeapPrefault::faultIn, HeapPrefault::grow(kHeap));
        for (std::uint32_t i = 0; i < 2000; ++i) {
            auto *block = static_cast<std::uint32_t *>(std::malloc(kBlock));
            ASSERT_NE(block, nullptr);
            for (std::size_t word = 0; word < kBlock / sizeof(std::uint32_t); ++word)
                block[word] = i * 2654435761u + std::uint32_t(word);
            blocks.push_back(block);
        }
        faulting.join();
    }
    for (std::uint32_t i = 0; i < blocks.size(); ++i) {
        for (std::size_t word = 0; word < kBlock / sizeof(std::uint32_t); ++word)
            ASSERT_EQ(blocks[i][word], i * 2654435761u + std::uint32_t(word)) << "block " << i << ", word " << word;
        std::free(blocks[i]);
    }
}

// The caller's own mappings (a library it loads, a thread's stack) wait for
// no lock of the faulting: mapping and unmapping pages while the heap is
// faulted in on another thread never puts the caller to sleep (populating
// through madvise held the memory map's lock a step at a time, and each
// mapping slept until a step ended).
TEST(HeapPrefaultTest, TheCallersMappingsWaitForNoLockOfTheFaulting)
{
    // Larger than the other tests' heaps, so most of its pages are fresh.
    const HeapPrefault::Pages pages = HeapPrefault::grow(2 * kHeap);
    ASSERT_FALSE(pages.empty());
    std::atomic_bool done{false};
    int mappings = 0;
    const long before = voluntarySwitchesOfThisThread();
    {
        std::jthread faulting([&] {
            HeapPrefault::faultIn(pages);
            done = true;
        });
        while (!done) {
            void *mapped = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            ASSERT_NE(mapped, MAP_FAILED);
            munmap(mapped, 4096);
            ++mappings;
        }
    }
    const long slept = voluntarySwitchesOfThisThread() - before;
    EXPECT_GT(mappings, 0);
    // The faulting thread's end is joined: one sleep at most.
    EXPECT_LE(slept, 2) << "over " << mappings << " mappings";
}

// Pages the heap gave back before the faulting reached them are no longer
// mapped: the faulting stops at the heap's end instead of touching them.
TEST(HeapPrefaultTest, PagesTheHeapGaveBackAreLeftAlone)
{
    // As large as the largest heap grown before it, so that it is grown.
    const HeapPrefault::Pages pages = HeapPrefault::grow(2 * kHeap);
    ASSERT_FALSE(pages.empty());
    malloc_trim(0);
    ASSERT_LT(static_cast<char *>(sbrk(0)), pages.end);
    HeapPrefault::faultIn(pages); // would end the process touching an unmapped page
}

} // namespace
