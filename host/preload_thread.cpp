#include "host/preload_thread.h"

#include <fontconfig/fontconfig.h>

PreloadThread::PreloadThread(HeapPrefault::Pages heap, std::function<void()> beside)
    : m_thread([this, heap, beside = std::move(beside)](const std::stop_token &stop) mutable {
          run(stop, heap, std::move(beside));
      })
{
}

PreloadThread::~PreloadThread()
{
    m_thread.request_stop();
    m_thread.join();
}

std::future<void> PreloadThread::then(std::function<void()> work)
{
    return m_work.push(std::move(work));
}

std::future<void> PreloadThread::alongside(std::function<void()> work)
{
    return m_alongsideWork.push(std::move(work));
}

std::future<void> PreloadThread::WorkQueue::push(std::function<void()> work)
{
    std::packaged_task<void()> task(std::move(work));
    std::future<void> done = task.get_future();
    {
        const std::lock_guard lock(m_mutex);
        m_work.push_back(std::move(task));
    }
    m_handedOver.notify_one();
    return done;
}

void PreloadThread::WorkQueue::run(const std::stop_token &stop)
{
    for (;;) {
        std::packaged_task<void()> work;
        {
            std::unique_lock lock(m_mutex);
            if (!m_handedOver.wait(lock, stop, [this] { return !m_work.empty(); }))
                return;
            work = std::move(m_work.front());
            m_work.pop_front();
        }
        work();
    }
}

void PreloadThread::run(const std::stop_token &stop, HeapPrefault::Pages heap, std::function<void()> beside)
{
    // First the heap: the main thread is filling it already.
    if (!heap.empty())
        m_heapFaulting = std::jthread(HeapPrefault::faultIn, heap);
    if (beside)
        m_beside = std::jthread(std::move(beside));
    m_alongside = std::jthread([this](const std::stop_token &alongsideStop) { m_alongsideWork.run(alongsideStop); });
    FcInit();
    m_work.run(stop);
}
