#include "chart/src/core/chart_refresh_scheduler.h"

#include <QTimer>

#include <chrono>

QtChartRefreshScheduler::QtChartRefreshScheduler() = default;
QtChartRefreshScheduler::~QtChartRefreshScheduler() = default;

qint64 QtChartRefreshScheduler::nowMicros() const
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

void QtChartRefreshScheduler::schedule(qint64 delayMicros, std::function<void()> callback)
{
    if (!m_timer) {
        m_timer = std::make_unique<QTimer>();
        m_timer->setSingleShot(true);
        m_timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(m_timer.get(), &QTimer::timeout, [this] {
            auto callback = std::exchange(m_callback, nullptr);
            if (callback)
                callback();
        });
    }
    m_callback = std::move(callback);
    const qint64 delayMs = (qMax<qint64>(0, delayMicros) + 999) / 1000;
    m_timer->start(static_cast<int>(qMin<qint64>(delayMs, std::numeric_limits<int>::max())));
}

void QtChartRefreshScheduler::cancel()
{
    if (m_timer)
        m_timer->stop();
    m_callback = nullptr;
}
