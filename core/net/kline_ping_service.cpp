#include "core/net/kline_ping_service.h"

#include "core/net/gzip_codec.h"
#include "core/net/http_service.h"
#include "core/net/trade_platform.h"
#include "core/net/web_socket_service.h"
#include "core/storage/config_service.h"
#include "framework/async.h"
#include "framework/clock.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace std::chrono_literals;

namespace {

constexpr auto kProbeInterval = 3s;
constexpr auto kPongDeadline = 5s;
const QString kHtxProbeId = QStringLiteral("htx-http");

std::optional<QJsonObject> decodeToMap(const WsEvent &frame)
{
    QByteArray bytes = frame.kind == WsEvent::Kind::text ? frame.text.toUtf8() : frame.data;
    if (frame.kind == WsEvent::Kind::binary) {
        if (std::optional<QByteArray> inflated = GzipCodec::decompress(bytes))
            bytes = *inflated;
    }
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

// A JSON scalar as text: the number 1 and the string "1" both give "1".
QString jsonText(const QJsonValue &value)
{
    return value.isString() ? value.toString() : value.toVariant().toString();
}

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
    const QString source = dataSource.trimmed().toLower();
    const bool futures = marketMode == QLatin1String("Futures");
    QString prefix;
    if (source == QLatin1String("binance"))
        prefix = QStringLiteral("binance");
    else if (source == QLatin1String("bybit"))
        prefix = QStringLiteral("ByBit");
    else if (source == QLatin1String("okx"))
        prefix = QStringLiteral("OKX");
    else if (source == QLatin1String("bitget"))
        prefix = QStringLiteral("Bitget");
    else
        return std::nullopt;
    return prefix + (futures ? QStringLiteral("_futures_kline_usdt") : QStringLiteral("_kline"));
}

KlinePingService::PingMode KlinePingService::modeFor(const QString &dataSource)
{
    if (dataSource == QLatin1String("Bitget"))
        return PingMode::bitgetText;
    if (dataSource == QLatin1String("OKX"))
        return PingMode::okxText;
    if (dataSource == QLatin1String("ByBit"))
        return PingMode::bybitJson;
    return PingMode::binanceList;
}

QVariant KlinePingService::buildRequest(PingMode mode, const QString &requestId)
{
    switch (mode) {
    case PingMode::bitgetText:
    case PingMode::okxText:
        return QStringLiteral("ping");
    case PingMode::bybitJson:
        return QJsonObject{{QStringLiteral("op"), QStringLiteral("ping")}, {QStringLiteral("req_id"), requestId}};
    case PingMode::binanceList:
        break;
    }
    return QJsonObject{{QStringLiteral("id"), requestId},
                       {QStringLiteral("method"), QStringLiteral("LIST_SUBSCRIPTIONS")}};
}

bool KlinePingService::matchPong(const WsEvent &frame, PingMode mode, const QString &requestId)
{
    if (mode == PingMode::bitgetText || mode == PingMode::okxText)
        return frame.kind == WsEvent::Kind::text && frame.text.toLower().contains(QLatin1String("pong"));
    const std::optional<QJsonObject> object = decodeToMap(frame);
    if (!object)
        return false;
    if (mode == PingMode::bybitJson) {
        const bool pong = jsonText(object->value(QLatin1String("op"))).toLower() == QLatin1String("pong")
                          || jsonText(object->value(QLatin1String("ret_msg"))).toLower() == QLatin1String("pong");
        const QJsonValue reqId = object->value(QLatin1String("req_id"));
        return pong && (reqId.isUndefined() || reqId.isNull() || jsonText(reqId) == requestId);
    }
    return object->contains(QLatin1String("id")) && jsonText(object->value(QLatin1String("id"))) == requestId;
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
    if (source == QLatin1String("HTX")) {
        if (!m_pending)
            runDetached(sendHtxHttpPing());
        return;
    }
    if (m_pending)
        return;
    const QString marketMode = config->marketMode();
    const std::optional<QString> key = socketKeyFor(source, marketMode);
    if (!key || !ensureStreamSubscribed(*key, marketMode) || !sockets->isConnected(*key)) {
        latency.set(std::nullopt);
        return;
    }
    const QString requestId = QString::number(m_nextRequestNumber++);
    const PingMode mode = modeFor(source);
    m_pending = Pending{requestId, mode, Clock::current().nowMs()};
    m_deadlineTimer.startSingleShot(kPongDeadline, [this, requestId]() {
        if (m_pending && m_pending->requestId == requestId) {
            latency.set(std::nullopt);
            m_pending.reset();
        }
    });
    runDetached(sendRequest(*key, buildRequest(mode, requestId), requestId));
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

QCoro::Task<> KlinePingService::sendHtxHttpPing()
{
    if (m_pending)
        co_return;
    const std::weak_ptr<bool> alive = m_alive;
    m_pending = Pending{kHtxProbeId, PingMode::binanceList, Clock::current().nowMs()};
    const qint64 startedMs = m_pending->startedMs;
    std::optional<int> measured;
    try {
        const QString url = TradePlatform::getPlatformValue(QStringLiteral("spot_http"), QStringLiteral("HTX"))
                            + QStringLiteral("/v1/common/timestamp");
        co_await HttpService::to().get(url);
        measured = static_cast<int>(Clock::current().nowMs() - startedMs);
    } catch (...) {
        measured.reset();
    }
    const std::shared_ptr<bool> stillAlive = alive.lock();
    if (!stillAlive || !*stillAlive)
        co_return;
    // A reset while the call ran started over: this answer no longer counts.
    if (!m_pending || m_pending->requestId != kHtxProbeId || m_pending->startedMs != startedMs)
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
    if (!m_pending || !matchPong(event, m_pending->mode, m_pending->requestId))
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
