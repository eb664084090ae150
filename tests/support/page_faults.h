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

// The times the calling thread has slept so far (waited for a lock, say).
inline long voluntarySwitchesOfThisThread()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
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
