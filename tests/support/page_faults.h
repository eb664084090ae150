#pragma once

#include <sys/mman.h>
#include <sys/resource.h>

#include <cstdlib>
#include <cstring>

// The page faults the calling thread has taken so far that needed no disk.
inline long minorFaultsOfThisThread()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// Whether this kernel can fault pages in ahead without their being written
// (MADV_POPULATE_WRITE, Linux 5.14 on).
inline bool kernelFaultsInWithoutWriting()
{
    void *page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    const bool supported = page != MAP_FAILED && madvise(page, 4096, MADV_POPULATE_WRITE) == 0;
    if (page != MAP_FAILED)
        munmap(page, 4096);
    return supported;
}

// The faults this thread takes allocating and painting an image the size of
// a 1280x800 window's backing store (about a thousand on fresh pages); -1
// when it cannot be allocated.
inline long faultsPaintingAWindowImage()
{
    constexpr std::size_t kWindowImage = 1280 * 800 * 4;
    const long before = minorFaultsOfThisThread();
    auto *image = static_cast<unsigned char *>(std::malloc(kWindowImage));
    if (!image)
        return -1;
    std::memset(image, 0x5a, kWindowImage);
    const long faults = minorFaultsOfThisThread() - before;
    std::free(image);
    return faults;
}
