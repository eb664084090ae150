#include "framework/heap_prefault.h"
#include "tests/support/page_faults.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kHeap = std::size_t(12) << 20;

class HeapPrefaultTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!kernelFaultsInWithoutWriting())
            GTEST_SKIP() << "the kernel cannot fault pages in without writing them";
    }
};

// The first frame's case: the window's backing store, allocated and painted
// after the heap was faulted in, takes no fault of its own (about a thousand
// without).
TEST_F(HeapPrefaultTest, AWindowSizedImageAllocatedAfterwardsTakesNoPageFaults)
{
    HeapPrefault::faultIn(HeapPrefault::grow(kHeap));
    const long faults = faultsPaintingAWindowImage();
    ASSERT_GE(faults, 0);
    EXPECT_LT(faults, 16);
}

// Blocks the caller allocates and fills while the pages are faulted in keep
// every byte they were given.
TEST_F(HeapPrefaultTest, BlocksFilledWhileItFaultsInKeepTheirContents)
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

} // namespace
