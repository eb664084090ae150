#include "core/shell/chart_history_retry.h"

#include "core/i18n/translation.h"

#include <algorithm>

std::chrono::milliseconds ChartHistoryRetry::pauseAfter(int failures)
{
    return std::min(kFirstPause * (1 << std::clamp(failures - 1, 0, 4)), kPauseCap);
}

QString ChartHistoryRetry::retryingText(const QString &platform, QString failure)
{
    failure = failure.simplified();
    if (failure.isEmpty())
        return i18n(QStringLiteral("chart_history_empty_retrying"), {{QStringLiteral("platform"), platform}});
    if (failure.size() > 160)
        failure = failure.left(157) + QStringLiteral("…");
    return i18n(QStringLiteral("chart_history_unreachable_retrying"),
                {{QStringLiteral("platform"), platform}, {QStringLiteral("reason"), failure}});
}

void ChartHistoryRetry::schedule(std::function<void()> reload)
{
    ++m_failures;
    m_timer.startSingleShot(pauseAfter(m_failures), std::move(reload));
}

void ChartHistoryRetry::reset()
{
    m_timer.cancel();
    m_failures = 0;
}
