#include "core/storage/startup_notices.h"

#include <QMutex>

namespace StartupNotices {

namespace {

// Services add notices from the database worker thread as well.
QMutex g_mutex;
QList<Notice> g_notices;
// Where this thread's notices go while heldWhile runs.
thread_local QList<Notice> *t_held = nullptr;

void addTo(QList<Notice> &notices, const QString &key, const TranslationParams &params)
{
    for (const Notice &notice : std::as_const(notices))
        if (notice.key == key && notice.params == params)
            return;
    notices.append({key, params});
}

} // namespace

void add(const QString &key, const TranslationParams &params)
{
    if (t_held) {
        addTo(*t_held, key, params);
        return;
    }
    const QMutexLocker lock(&g_mutex);
    addTo(g_notices, key, params);
}

QList<Notice> take()
{
    const QMutexLocker lock(&g_mutex);
    return std::exchange(g_notices, {});
}

QList<Notice> heldWhile(const std::function<void()> &work)
{
    QList<Notice> held;
    QList<Notice> *const outer = std::exchange(t_held, &held);
    try {
        work();
    } catch (...) {
        t_held = outer;
        throw;
    }
    t_held = outer;
    return held;
}

QString text(const Notice &notice)
{
    return Translation::text(notice.key, notice.params);
}

} // namespace StartupNotices
