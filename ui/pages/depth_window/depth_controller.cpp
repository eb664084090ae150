#include "ui/pages/depth_window/depth_controller.h"

#include "core/market/web_socket_stream_service.h"
#include "core/orders/contract/trade_platform_router.h"
#include "core/orders/contract/trade_platform_service.h"
#include "framework/async.h"

#include <algorithm>

namespace {

QList<DepthPoint> pointsOf(QList<DepthLevelModel> levels, bool bids)
{
    std::sort(levels.begin(), levels.end(), [bids](const DepthLevelModel &a, const DepthLevelModel &b) {
        return bids ? a.price > b.price : a.price < b.price;
    });
    QList<DepthPoint> points;
    points.reserve(levels.size());
    double running = 0;
    for (const DepthLevelModel &level : std::as_const(levels)) {
        const double quantity = std::max(0.0, level.qty);
        running += quantity;
        points.append({level.price, quantity, running});
    }
    return points;
}

} // namespace

DepthController::DepthController() = default;

DepthController::~DepthController()
{
    if (!m_closed)
        onClose();
}

void DepthController::setOrderData(const QString &symbolValue, const QString &typeValue,
                                   const std::optional<QString> &modeValue)
{
    symbol.set(symbolValue.trimmed());
    type.set(typeValue.trimmed());
    mode.set(modeValue);
    bindDepthStream();
}

void DepthController::onInit()
{
    runDetached(getDepth());
}

int DepthController::retryDelayMs(int attempt)
{
    return attempt <= 1 ? 2000 : attempt == 2 ? 5000 : 10000;
}

QCoro::Task<> DepthController::getDepth()
{
    const std::weak_ptr<int> alive = m_alive;
    ++m_snapshotAttempts;
    TradePlatformService &service = TradePlatformRouter::getDataSourceService();
    const QString settle = mode().value_or(QString());
    const QString wantedSymbol = symbol();
    const QString market = type();
    std::optional<DepthBookModel> book = co_await service.getDepth(settle, wantedSymbol, market);
    if (alive.expired() || m_closed)
        co_return;
    isLoading.set(false);
    if (!book) {
        // An empty book would look like a dead market: say it is retrying.
        isRetrying.set(true);
        scheduleRetry();
        co_return;
    }
    isRetrying.set(false);
    depthBook.set(book->normalizedSorted());
    if (m_subscribed)
        co_return;
    m_subscribed = true;
    // Through the stream service, which holds the stream until its market's
    // socket is open and sends it again after a reconnect.
    if (auto *streams = ServiceLocator::instance().find<WebSocketStreamService>()) {
        co_await streams->subscribeDepth(settle, wantedSymbol, market);
        co_return;
    }
    TradePlatformService &current = TradePlatformRouter::getDataSourceService();
    co_await current.depthSubscribe(settle, wantedSymbol, market);
}

void DepthController::scheduleRetry()
{
    m_retryTimer.startSingleShot(std::chrono::milliseconds(retryDelayMs(m_snapshotAttempts)), [this] {
        if (!m_closed)
            runDetached(getDepth());
    });
}

void DepthController::bindDepthStream()
{
    m_depthSubscription.cancel();
    const QString key = symbol().trimmed().toUpper();
    auto *streams = ServiceLocator::instance().find<WebSocketStreamService>();
    if (key.isEmpty() || !streams)
        return;
    const QString modeKey = mode().value_or(QString()).trimmed().toUpper();
    const bool futures = type().trimmed().toUpper() == QLatin1String("FUTURES");
    m_depthSubscription = streams->depthStream().listen([this, key, modeKey, futures](const DepthPayload &payload) {
        if (m_closed || payload.symbol.toUpper() != key)
            return;
        const QString payloadMode = payload.mode.value_or(QString()).trimmed().toUpper();
        if (futures && !modeKey.isEmpty() && payloadMode != modeKey)
            return;
        if (!futures && !payloadMode.isEmpty())
            return;
        // Level by level in arrival order; a snapshot replaces what waits.
        m_pendingDelta = m_pendingDelta ? WebSocketStreamService::mergeDepth(*m_pendingDelta, payload) : payload;
        if (!m_deltaTimer.isActive())
            m_deltaTimer.startSingleShot(std::chrono::milliseconds(kFlushMs), [this] { flushPending(); });
    });
}

void DepthController::flushPending()
{
    std::optional<DepthPayload> payload = std::exchange(m_pendingDelta, std::nullopt);
    if (!payload || !depthBook())
        return;
    depthBook.set(depthBook()->applyDelta(*payload));
}

QList<DepthPoint> DepthController::bidPoints() const
{
    return depthBook() ? pointsOf(depthBook()->bids, true) : QList<DepthPoint>{};
}

QList<DepthPoint> DepthController::askPoints() const
{
    return depthBook() ? pointsOf(depthBook()->asks, false) : QList<DepthPoint>{};
}

void DepthController::onClose()
{
    if (m_closed)
        return;
    m_closed = true;
    m_alive.reset();
    m_deltaTimer.cancel();
    m_retryTimer.cancel();
    m_depthSubscription.cancel();
    if (!m_subscribed)
        return;
    if (auto *streams = ServiceLocator::instance().find<WebSocketStreamService>()) {
        runDetached(ignoreFailure(streams->unsubscribeDepth(mode().value_or(QString()), symbol(), type())));
        return;
    }
    try {
        TradePlatformService &service = TradePlatformRouter::getDataSourceService();
        runDetached(ignoreFailure(service.depthUnsubscribe(mode().value_or(QString()), symbol(), type())));
    } catch (const std::exception &) {
        // No exchange serves the data source any more: nothing to unsubscribe.
    }
}
