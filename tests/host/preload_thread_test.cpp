#include "host/preload_thread.h"
#include "tests/support/page_faults.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

namespace {

// The work handed over runs in the order given, on the preload's one thread:
// none of it on the caller, no thread started per piece.
TEST(PreloadThreadTest, RunsTheWorkHandedToItInTurnOnItsOwnThread)
{
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    {
        PreloadThread preload;
        std::vector<std::future<void>> done;
        for (int piece = 0; piece < 3; ++piece) {
            done.push_back(preload.then([&, piece] {
                order.push_back(piece);
                threads.push_back(std::this_thread::get_id());
            }));
        }
        for (std::future<void> &each : done)
            each.get();
    }
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    ASSERT_EQ(threads.size(), 3u);
    EXPECT_NE(threads[0], std::this_thread::get_id());
    EXPECT_EQ(threads[1], threads[0]);
    EXPECT_EQ(threads[2], threads[0]);
}

// The work beside it runs from the start on a thread of its own, neither the
// caller's nor the one that runs the work handed over, whether or not any is.
TEST(PreloadThreadTest, RunsTheWorkBesideOnAThreadOfItsOwn)
{
    for (const bool handsOver : {false, true}) {
        std::thread::id beside;
        std::thread::id handedOver;
        {
            PreloadThread preload({}, [&beside] { beside = std::this_thread::get_id(); });
            if (handsOver)
                preload.then([&handedOver] { handedOver = std::this_thread::get_id(); }).get();
        }
        EXPECT_NE(beside, std::thread::id()) << "handing over: " << handsOver;
        EXPECT_NE(beside, std::this_thread::get_id());
        if (handsOver)
            EXPECT_NE(beside, handedOver);
    }
}

// The work handed alongside runs at once, on a thread of its own, while the
// preload's thread and the one beside are still busy: it waits for neither.
TEST(PreloadThreadTest, RunsTheWorkHandedAlongsideWhileTheOthersAreBusy)
{
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    std::thread::id beside;
    std::thread::id handedOver;
    std::thread::id alongside;
    {
        PreloadThread preload({}, [&] {
            beside = std::this_thread::get_id();
            released.wait();
        });
        std::future<void> busy = preload.then([&] {
            handedOver = std::this_thread::get_id();
            released.wait();
        });
        std::vector<int> order;
        std::future<void> first = preload.alongside([&] { order.push_back(0); });
        std::future<void> second = preload.alongside([&] {
            order.push_back(1);
            alongside = std::this_thread::get_id();
        });
        EXPECT_EQ(second.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_EQ(order, (std::vector<int>{0, 1}));
        EXPECT_EQ(busy.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
        release.set_value();
    }
    EXPECT_NE(alongside, std::thread::id());
    EXPECT_NE(alongside, std::this_thread::get_id());
    EXPECT_NE(alongside, beside);
    EXPECT_NE(alongside, handedOver);
}

// The heap grown on the caller is faulted in from the preload's thread: a
// window-sized image allocated afterwards takes no fault of its own (about a
// thousand without).
TEST(PreloadThreadTest, FaultsInTheHeapGrownForIt)
{
    {
        // Joined, with the faulting, when it goes; the pages stay.
        const PreloadThread preload(HeapPrefault::grow(std::size_t(12) << 20));
    }
    const long faults = faultsPaintingAWindowImage();
    ASSERT_GE(faults, 0);
    EXPECT_LT(faults, 16);
}

// Going before any work is handed to it ends the thread (it does not wait for
// work forever), and work handed to it before it goes still runs, alongside
// as well.
TEST(PreloadThreadTest, GoesWhetherOrNotWorkWasHandedToIt)
{
    {
        const PreloadThread idle;
    }
    bool ran = false;
    bool ranAlongside = false;
    {
        PreloadThread preload;
        preload.then([&ran] { ran = true; });
        preload.alongside([&ranAlongside] { ranAlongside = true; });
    }
    EXPECT_TRUE(ran);
    EXPECT_TRUE(ranAlongside);
}

} // namespace
