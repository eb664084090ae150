#include "core/net/kline_ping_service.h"

#include "core/net/http_service.h"
#include "core/net/web_socket_service.h"
#include "core/storage/config_service.h"
#include "framework/async.h"
#include "framework/clock.h"

using namespace std::chrono_literals;

namespace {

constexpr auto kProbeInterval = 3s;
constexpr auto kPongDeadline = 5s;
const QString kHttpProbeId = QStringLiteral("http");

} // namespace

KlinePingService::KlinePingService() = default;

KlinePingService::~KlinePingService()
{
    *m_alive = false;
}

QCoro::Task<KlinePingService *> KlinePingService::init()
{
    if (auto *config = ServiceLocator::instance().find<ConfigService>()) {
        if (!m_dataSourceWatcher.isActive())
            m_dataSourceWatcher = config->defaultDataSource.listen([this](const QString &) { reset(); });
        if (!m_marketModeWatcher.isActive())
            m_marketModeWatcher = config->marketMode.listen([this](const QString &) { reset(); });
    }
    startTimer();
    co_return this;
}

void KlinePingService::onClose()
{
    m_probeTimer.cancel();
    m_deadlineTimer.cancel();
    m_dataSourceWatcher.cancel();
    m_marketModeWatcher.cancel();
    dropSubscription();
}

std::optional<QString> KlinePingService::socketKeyFor(const QString &dataSource, const QString &marketMode)
{
    const std::optional<MarketPingProbe> probe = MarketPingProbes::of(dataSource);
    if (!probe || probe->socketPrefix.isEmpty())
        return std::nullopt;
    const bool futures = marketMode == QLatin1String("Futures");
    return probe->socketPrefix + (futures ? QStringLiteral("_futures_kline_usdt") : QStringLiteral("_kline"));
}

void KlinePingService::startTimer()
{
    m_probeTimer.cancel();
    sendPing();
    m_probeTimer.startPeriodic(kProbeInterval, [this]() { sendPing(); });
}

void KlinePingService::reset()
{
    latency.set(std::nullopt);
    clearPending();
    dropSubscription();
    startTimer();
}

void KlinePingService::sendPing()
{
    const auto *config = ServiceLocator::instance().find<ConfigService>();
    auto *sockets = ServiceLocator::instance().find<WebSocketService>();
    if (!config || !sockets) {
        latency.set(std::nullopt);
        return;
    }
    const QString source = config->defaultDataSource();
    const std::optional<MarketPingProbe> probe = MarketPingProbes::of(source);
    if (probe && probe->socketPrefix.isEmpty() && probe->httpUrl) {
        if (!m_pending)
            runDetached(sendHttpPing(probe->httpUrl));
        return;
    }
    if (m_pending)
        return;
    const QString marketMode = config->marketMode();
    const std::optional<QString> key = socketKeyFor(source, marketMode);
    if (!key || !probe->request || !probe->answers || !ensureStreamSubscribed(*key, marketMode)
        || !sockets->isConnected(*key)) {
        latency.set(std::nullopt);
        return;
    }
    const QString requestId = QString::number(m_nextRequestNumber++);
    m_pending = Pending{requestId, probe->answers, Clock::current().nowMs()};
    m_deadlineTimer.startSingleShot(kPongDeadline, [this, requestId]() {
        if (m_pending && m_pending->requestId == requestId) {
            latency.set(std::nullopt);
            m_pending.reset();
        }
    });
    runDetached(sendRequest(*key, probe->request(requestId), requestId));
}

QCoro::Task<> KlinePingService::sendRequest(QString key, QVariant request, QString requestId)
{
    const std::weak_ptr<bool> alive = m_alive;
    bool sent = false;
    try {
        sent = co_await WebSocketService::to().send(key, request);
    } catch (...) {
        sent = false;
    }
    const std::shared_ptr<bool> stillAlive = alive.lock();
    if (sent || !stillAlive || !*stillAlive)
        co_return;
    if (m_pending && m_pending->requestId == requestId) {
        latency.set(std::nullopt);
        clearPending();
    }
}

QCoro::Task<> KlinePingService::sendHttpPing(std::function<QString()> url)
{
    if (m_pending)
        co_return;
    const std::weak_ptr<bool> alive = m_alive;
    m_pending = Pending{kHttpProbeId, {}, Clock::current().nowMs()};
    const qint64 startedMs = m_pending->startedMs;
    std::optional<int> measured;
    try {
        co_await HttpService::to().get(url());
        measured = static_cast<int>(Clock::current().nowMs() - startedMs);
    } catch (...) {
        measured.reset();
    }
    const std::shared_ptr<bool> stillAlive = alive.lock();
    if (!stillAlive || !*stillAlive)
        co_return;
    // A reset while the call ran started over: this answer no longer counts.
    if (!m_pending || m_pending->requestId != kHttpProbeId || m_pending->startedMs != startedMs)
        co_return;
    latency.set(measured);
    m_pending.reset();
}

bool KlinePingService::ensureStreamSubscribed(const QString &key, const QString &marketMode)
{
    const std::shared_ptr<WsStream> stream = WebSocketService::to().stream(key);
    if (!stream) {
        dropSubscription();
        return false;
    }
    if (m_streamSubscription.isActive() && m_subscribedKey == key && m_subscribedMarketMode == marketMode
        && m_subscribedStream.lock() == stream)
        return true;
    dropSubscription();
    m_subscribedKey = key;
    m_subscribedMarketMode = marketMode;
    m_subscribedStream = stream;
    m_streamSubscription = stream->listen([this](const WsEvent &event) { handleWsMessage(event); });
    return true;
}

void KlinePingService::handleWsMessage(const WsEvent &event)
{
    if (!event.isFrame()) {
        latency.set(std::nullopt);
        clearPending();
        dropSubscription();
        return;
    }
    if (!m_pending || !m_pending->answers || !m_pending->answers(event, m_pending->requestId))
        return;
    latency.set(elapsedMs());
    clearPending();
}

void KlinePingService::clearPending()
{
    m_pending.reset();
    m_deadlineTimer.cancel();
}

void KlinePingService::dropSubscription()
{
    m_streamSubscription.cancel();
    m_subscribedKey.clear();
    m_subscribedMarketMode.clear();
    m_subscribedStream.reset();
}

int KlinePingService::elapsedMs() const
{
    return m_pending ? static_cast<int>(Clock::current().nowMs() - m_pending->startedMs) : 0;
}
