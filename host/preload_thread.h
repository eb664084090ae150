#pragma once

#include "framework/heap_prefault.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <stop_token>
#include <thread>

// The one thread the main thread starts for the first frame's preloads (each
// thread's start costs its creator the new stack's first pages and some of
// its CPU, so the other preload threads are started from here). It starts the
// faulting in of the heap grown for the first frame and the work to run
// beside it, each on a thread of its own, reads fontconfig's configuration
// (its files of rules and the font cache: the larger part of the process's
// font database) while the application object is built, then runs the work
// handed to it, in turn (FirstFramePreload's, which needs the application).
// A third thread it starts waits from the start for the work handed to it
// alongside, to run it at once. When it goes it runs what was handed to it,
// then is joined, with the threads it started.
class PreloadThread {
public:
    explicit PreloadThread(HeapPrefault::Pages heap = {}, std::function<void()> beside = {});
    ~PreloadThread();
    PreloadThread(const PreloadThread &) = delete;
    PreloadThread &operator=(const PreloadThread &) = delete;

    // Runs `work` on this thread once fontconfig's configuration is read and
    // the work handed over before it has run; the future is ready after it.
    std::future<void> then(std::function<void()> work);
    // Runs `work` on the thread that waits for it, once the work handed to it
    // before has run: it waits neither for fontconfig, nor for the work
    // beside, nor for the work given to then().
    std::future<void> alongside(std::function<void()> work);

private:
    // Work handed to one of the threads, run there in the order given.
    class WorkQueue {
    public:
        std::future<void> push(std::function<void()> work);
        // Runs the work handed over until `stop` is requested with none left.
        void run(const std::stop_token &stop);

    private:
        std::mutex m_mutex;
        std::condition_variable_any m_handedOver;
        std::deque<std::packaged_task<void()>> m_work;
    };

    void run(const std::stop_token &stop, HeapPrefault::Pages heap, std::function<void()> beside);

    WorkQueue m_work;
    WorkQueue m_alongsideWork;
    std::jthread m_heapFaulting;
    std::jthread m_beside;
    std::jthread m_alongside;
    // Last: it starts once the members it uses exist, and is joined first.
    std::jthread m_thread;
};
