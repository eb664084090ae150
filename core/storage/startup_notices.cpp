#include "core/storage/startup_notices.h"

#include <QMutex>

namespace StartupNotices {

namespace {

// Services add notices from the database worker thread as well.
QMutex g_mutex;
QList<Notice> g_notices;

} // namespace

void add(const QString &key, const TranslationParams &params)
{
    const QMutexLocker lock(&g_mutex);
    for (const Notice &notice : std::as_const(g_notices))
        if (notice.key == key && notice.params == params)
            return;
    g_notices.append({key, params});
}

QList<Notice> take()
{
    const QMutexLocker lock(&g_mutex);
    return std::exchange(g_notices, {});
}

QString text(const Notice &notice)
{
    return Translation::text(notice.key, notice.params);
}

} // namespace StartupNotices
