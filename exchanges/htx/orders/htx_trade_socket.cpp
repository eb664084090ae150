#include "exchanges/htx/orders/htx_trade_socket.h"

#include "core/exchange_kit/compact_json.h"
#include "core/exchange_kit/request_pause.h"
#include "core/exchange_kit/row_readers.h"
#include "core/i18n/translation.h"
#include "core/net/trade_platform.h"
#include "core/net/web_socket_service.h"
#include "exchanges/htx/htx_service.h"
#include "framework/app_error.h"
#include "framework/async.h"
#include "framework/clock_driven_timer.h"
#include "framework/completion_event.h"
#include "framework/debug_printer.h"
#include "framework/service_locator.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QUrl>

namespace {

const QString kDefaultSpotUrl = QStringLiteral("wss://api.huobi.pro/ws/trade");
const QString kDefaultFuturesUrl = QStringLiteral("wss://api.hbdm.com/linear-swap-trade");

bool isSpot(OrderMarketType market)
{
    return market == OrderMarketType::spot;
}

bool hasAnyKey(const QVariantMap &map, std::initializer_list<const char *> keys)
{
    for (const char *key : keys)
        if (map.contains(QLatin1String(key)))
            return true;
    return false;
}

bool saysAlreadyAuthenticated(const QVariantMap &reply)
{
    const QString message = RowReaders::lower(
        RowReaders::firstPresent(reply, {QStringLiteral("err-msg"), QStringLiteral("err_msg"), QStringLiteral("msg"),
                                         QStringLiteral("message")}));
    return message.contains(QLatin1String("already authenticated")) || message.contains(QLatin1String("repeat auth"))
           || message.contains(QLatin1String("has been authenticated"));
}

} // namespace

struct HtxTradeSocket::PendingAuth {
    CompletionEvent done;
    bool result = false;
};

struct HtxTradeSocket::Waiter {
    CompletionEvent done;
    OrderWsExchange result;
    bool sent = false;

    void finish(OrderWsExchange outcome)
    {
        if (done.isComplete())
            return;
        result = std::move(outcome);
        done.complete();
    }
};

std::shared_ptr<HtxTradeSocket> HtxTradeSocket::shared()
{
    static const std::shared_ptr<HtxTradeSocket> instance = std::make_shared<HtxTradeSocket>();
    return instance;
}

QString HtxTradeSocket::apiKeyDigest(const SecretText &apiKey)
{
    const QByteArray digest =
        QCryptographicHash::hash(apiKey.reveal().trimmed().toUtf8(), QCryptographicHash::Sha256).toHex();
    return QString::fromLatin1(digest.left(16));
}

QString HtxTradeSocket::connectionKey(const OrderAccount &account, OrderMarketType market)
{
    QString identity = account.accountKey.trimmed();
    if (identity.isEmpty())
        identity = apiKeyDigest(account.apiKey);
    return QStringLiteral("order_ws_%1_%2_%3").arg(HtxService::platformName(), enumName(market), identity);
}

QString HtxTradeSocket::url(OrderMarketType market)
{
    try {
        const QString configured = TradePlatform::getPlatformValue(isSpot(market) ? QStringLiteral("spot_order_ws")
                                                                                  : QStringLiteral("futures_order_ws"),
                                                                   HtxService::platformName())
                                       .trimmed();
        if (!configured.isEmpty())
            return configured;
    } catch (const AppError &) {
    }
    return isSpot(market) ? kDefaultSpotUrl : kDefaultFuturesUrl;
}

QVariantMap HtxTradeSocket::buildAuthPayload(const OrderAccount &account, const QString &url, OrderMarketType market)
{
    const QUrl parsed(url.trimmed());
    QString path = parsed.path();
    if (path.isEmpty())
        path = QUrl(isSpot(market) ? kDefaultSpotUrl : kDefaultFuturesUrl).path();
    if (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const QString apiKey = account.apiKey.reveal().trimmed();
    const SecretText secret(account.apiSecret.reveal().trimmed());
    const QString timestamp = HtxService::formatTimestampUtc();
    if (!isSpot(market)) {
        const QMap<QString, QString> signedParams{{QStringLiteral("AccessKeyId"), apiKey},
                                                  {QStringLiteral("SignatureMethod"), QStringLiteral("HmacSHA256")},
                                                  {QStringLiteral("SignatureVersion"), QStringLiteral("2")},
                                                  {QStringLiteral("Timestamp"), timestamp}};
        QVariantMap auth{{QStringLiteral("op"), QStringLiteral("auth")},
                         {QStringLiteral("type"), QStringLiteral("api")}};
        for (auto it = signedParams.cbegin(); it != signedParams.cend(); ++it)
            auth.insert(it.key(), it.value());
        auth.insert(QStringLiteral("Signature"),
                    HtxService::buildSignature(parsed.host(), QStringLiteral("GET"), signedParams, path, secret));
        return auth;
    }
    const QMap<QString, QString> signedParams{{QStringLiteral("accessKey"), apiKey},
                                              {QStringLiteral("signatureMethod"), QStringLiteral("HmacSHA256")},
                                              {QStringLiteral("signatureVersion"), QStringLiteral("2.1")},
                                              {QStringLiteral("timestamp"), timestamp}};
    QVariantMap params{{QStringLiteral("authType"), QStringLiteral("api")}};
    for (auto it = signedParams.cbegin(); it != signedParams.cend(); ++it)
        params.insert(it.key(), it.value());
    params.insert(QStringLiteral("signature"),
                  HtxService::buildSignature(parsed.host(), QStringLiteral("GET"), signedParams, path, secret));
    return {{QStringLiteral("action"), QStringLiteral("req")},
            {QStringLiteral("ch"), QStringLiteral("auth")},
            {QStringLiteral("params"), params}};
}

std::optional<bool> HtxTradeSocket::authOutcome(const QVariant &frame, OrderMarketType market)
{
    if (frame.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap reply = frame.toMap();
    const bool isAuthReply = isSpot(market)
                                 ? RowReaders::lower(reply.value(QStringLiteral("action"))) == QLatin1String("req")
                                       && RowReaders::lower(reply.value(QStringLiteral("ch"))) == QLatin1String("auth")
                                 : RowReaders::lower(reply.value(QStringLiteral("op"))) == QLatin1String("auth");
    if (!isAuthReply)
        return std::nullopt;
    if (saysAlreadyAuthenticated(reply))
        return true;
    const std::optional<double> code = RowReaders::number(
        RowReaders::firstPresent(reply,
                                 {QStringLiteral("err-code"), QStringLiteral("err_code"), QStringLiteral("code")}));
    // 2005: this connection is already authenticated.
    if (code && (*code == 200 || *code == 0 || (!isSpot(market) && *code == 2005)))
        return true;
    return RowReaders::lower(reply.value(QStringLiteral("status"))) == QLatin1String("ok");
}

bool HtxTradeSocket::isUnknownOperationAnswer(const QVariant &frame, OrderMarketType market)
{
    const QVariantMap map = frame.toMap();
    return !isSpot(market) && RowReaders::lower(map.value(QStringLiteral("op"))) == QLatin1String("error")
           && RowReaders::trimmed(map.value(QStringLiteral("cid"))).isEmpty();
}

HtxTradeSocket::ReplyMatch HtxTradeSocket::matchReply(const QVariant &frame, const QVariantMap &request,
                                                      OrderMarketType market)
{
    if (frame.typeId() != QMetaType::QVariantMap)
        return ReplyMatch::none;
    const QVariantMap map = frame.toMap();
    const QVariant data = map.value(QStringLiteral("data"));
    QString frameCid = RowReaders::trimmed(map.value(QStringLiteral("cid")));
    if (frameCid.isEmpty() && !isSpot(market) && data.typeId() == QMetaType::QVariantMap)
        frameCid = RowReaders::trimmed(data.toMap().value(QStringLiteral("cid")));
    if (!frameCid.isEmpty())
        return frameCid == RowReaders::trimmed(request.value(QStringLiteral("cid"))) ? ReplyMatch::byCid
                                                                                     : ReplyMatch::none;

    if (isUnknownOperationAnswer(map, market))
        return ReplyMatch::none;
    if (!isSpot(market)) {
        const QString op = RowReaders::trimmed(map.value(QStringLiteral("op")));
        const bool statusKey = hasAnyKey(map, {"status", "code", "err-code", "err_code"});
        if (op.isEmpty() && statusKey)
            return ReplyMatch::cidless;
        if (op != RowReaders::trimmed(request.value(QStringLiteral("op"))))
            return ReplyMatch::none;
        if (statusKey)
            return ReplyMatch::cidless;
        const QVariantMap order = data.toMap();
        return RowReaders::firstNonEmptyText(order, {QStringLiteral("order_id"), QStringLiteral("order_id_str")})
                       .isEmpty()
                   ? ReplyMatch::none
                   : ReplyMatch::cidless;
    }

    const QString frameCh = RowReaders::lower(map.value(QStringLiteral("ch")));
    const QString wanted = RowReaders::lower(request.value(QStringLiteral("ch")));
    if (!frameCh.isEmpty() && !wanted.isEmpty() && frameCh != wanted)
        return ReplyMatch::none;
    if (hasAnyKey(map, {"status", "code", "err-code", "err_code", "message", "msg"}))
        return ReplyMatch::cidless;
    if (data.typeId() == QMetaType::QString)
        return data.toString().trimmed().isEmpty() ? ReplyMatch::none : ReplyMatch::cidless;
    if (data.typeId() == QMetaType::QVariantMap
        && hasAnyKey(data.toMap(), {"success", "failed", "orderId", "order-id", "id"}))
        return ReplyMatch::cidless;
    return ReplyMatch::none;
}

void HtxTradeSocket::ensureGuard(const QString &key)
{
    const std::shared_ptr<WsStream> stream = WebSocketService::to().stream(key);
    if (!stream)
        return;
    // One guard per stream: a replaced client (or socket service) gets a new one.
    if (const auto guard = m_guards.find(key); guard != m_guards.end() && guard->second.stream.lock() == stream)
        return;
    const std::weak_ptr<const bool> alive = m_alive;
    Guard &guard = m_guards[key];
    guard.stream = stream;
    guard.subscription = stream->listen([this, alive, key](const WsEvent &event) {
        if (alive.expired())
            return;
        if (!event.isFrame()) {
            // The connection broke or was replaced: the next use authenticates anew.
            m_authed.insert(key, false);
            return;
        }
        const QVariant frame = HtxService::decodeWsEvent(event);
        if (const std::optional<QVariantMap> pong = HtxService::pingAnswer(frame))
            if (WebSocketService *sockets = ServiceLocator::instance().find<WebSocketService>())
                runDetached(ignoreFailure(sockets->send(key, *pong)));
        if (isUnknownOperationAnswer(frame, m_markets.value(key, OrderMarketType::spot)))
            debugPrint(QStringLiteral("[HTX][WS][trade] %1: HTX did not know an operation sent (ts=%2); "
                                      "the request waits for its own answer")
                           .arg(key, RowReaders::text(frame.toMap().value(QStringLiteral("ts")))));
    });
}

QCoro::Task<bool> HtxTradeSocket::prepare(OrderAccount account, QString key, OrderMarketType market)
{
    if (!ServiceLocator::instance().find<WebSocketService>())
        co_return false;
    m_accounts.insert(key, account);
    m_markets.insert(key, market);
    WsConnectOptions options = OrderWsAdapterBase::orderSocketOptions();
    const std::weak_ptr<const bool> alive = m_alive;
    // Every (re)connect starts unauthenticated and authenticates with the
    // socket's own account (the latest that prepared it), without holding up
    // the connect.
    options.onConnected = [this, alive, key, market]() -> QCoro::Task<> {
        if (alive.expired())
            co_return;
        m_authed.insert(key, false);
        ensureGuard(key);
        if (m_accounts.contains(key))
            runDetached(ensureAuthed(m_accounts.value(key), key, market));
        co_return;
    };
    try {
        auto connecting = WebSocketService::to().connect(key, url(market), options);
        co_await std::move(connecting);
    } catch (...) {
        debugPrint(QStringLiteral("[HTX][WS][trade] connect failed: ")
                   + UnhandledErrors::describe(std::current_exception()));
        co_return false;
    }
    ensureGuard(key);
    auto authing = ensureAuthed(std::move(account), key, market);
    co_return co_await std::move(authing);
}

QCoro::Task<bool> HtxTradeSocket::ensureAuthed(OrderAccount account, QString key, OrderMarketType market)
{
    if (!WebSocketService::to().isConnected(key))
        m_authed.insert(key, false);
    if (m_authed.value(key))
        co_return true;
    if (const std::shared_ptr<PendingAuth> pending = m_inFlight.value(key)) {
        co_await pending->done;
        co_return pending->result;
    }
    const auto pending = std::make_shared<PendingAuth>();
    m_inFlight.insert(key, pending);
    auto authenticating = authenticate(std::move(account), key, market);
    pending->result = co_await std::move(authenticating);
    m_authed.insert(key, pending->result);
    m_inFlight.remove(key);
    pending->done.complete();
    co_return pending->result;
}

QCoro::Task<bool> HtxTradeSocket::authenticate(OrderAccount account, QString key, OrderMarketType market)
{
    const std::shared_ptr<WsStream> stream = WebSocketService::to().stream(key);
    if (!stream)
        co_return false;
    struct Wait {
        CompletionEvent done;
        std::optional<bool> outcome;
        QVariant reply;
    };
    const auto wait = std::make_shared<Wait>();
    // Listening starts before the request leaves, so a fast reply is not missed.
    const Subscription listening = stream->listen([wait, market](const WsEvent &event) {
        if (wait->done.isComplete())
            return;
        if (!event.isFrame()) {
            wait->done.complete();
            return;
        }
        const QVariant decoded = HtxService::decodeWsEvent(event);
        if (const std::optional<bool> outcome = authOutcome(decoded, market)) {
            wait->outcome = outcome;
            wait->reply = decoded;
            wait->done.complete();
        }
    });
    ClockDrivenTimer timeout;
    timeout.startSingleShot(kAuthTimeout, [wait]() { wait->done.complete(); });

    bool sent = false;
    try {
        auto sending = WebSocketService::to().send(key, QVariant(buildAuthPayload(account, url(market), market)));
        sent = co_await std::move(sending);
    } catch (...) {
        sent = false;
    }
    if (!sent) {
        debugPrint(QStringLiteral("[HTX][WS][trade][auth] not sent: ") + key);
        co_return false;
    }
    co_await wait->done;
    const bool ok = wait->outcome.value_or(false);
    // The reply names no secret; the request, which carries the signature, is never printed.
    if (!ok)
        debugPrint(QStringLiteral("[HTX][WS][trade][auth][fail] ")
                   + (wait->outcome ? CompactJson::text(wait->reply) : QStringLiteral("(no reply within 5 s)")));
    co_return ok;
}

bool HtxTradeSocket::isRateLimited(const QVariant &reply)
{
    if (reply.typeId() != QMetaType::QVariantMap)
        return false;
    const QVariantMap map = reply.toMap();
    return HtxService::isRateLimitReply(map)
           || HtxService::isRateLimitReply({{QStringLiteral("err-code"), map.value(QStringLiteral("code"))}});
}

std::optional<QString> HtxTradeSocket::pauseRefusalOf(const QVariant &reply)
{
    if (!isRateLimited(reply))
        return std::nullopt;
    return RequestPause::refusal(HtxService::platformName());
}

QCoro::Task<OrderWsExchange> HtxTradeSocket::request(QString key, QVariantMap message, QString cid)
{
    using Outcome = OrderWsExchange::Outcome;
    // Nothing leaves while HTX asks for a pause.
    if (const std::optional<QString> paused = RequestPause::refusal(HtxService::platformName()))
        co_return OrderWsExchange{Outcome::held, {}, *paused};
    const OrderMarketType market = m_markets.value(key, OrderMarketType::spot);
    const QString notEstablished = i18n(isSpot(market) ? QStringLiteral("htx_spot_trade_ws_stream_not_established")
                                                       : QStringLiteral("htx_futures_order_ws_stream_not_established"));
    WebSocketService *sockets = ServiceLocator::instance().find<WebSocketService>();
    const std::shared_ptr<WsStream> stream = sockets ? sockets->stream(key) : nullptr;
    if (!stream)
        co_return OrderWsExchange{Outcome::notSent, {}, notEstablished};

    message.insert(QStringLiteral("cid"), cid);
    const auto waiter = std::make_shared<Waiter>();
    const Subscription subscription = stream->listen([this, waiter, key, message, market](const WsEvent &event) {
        if (!event.isFrame()) {
            // Before the frame left, the send result tells what happened.
            if (waiter->sent)
                waiter->finish(OrderWsExchange{Outcome::lost,
                                               {},
                                               event.kind == WsEvent::Kind::error
                                                   ? event.text
                                                   : i18n(QStringLiteral("htx_spot_trade_ws_disconnected"))});
            return;
        }
        const QVariant decoded = HtxService::decodeWsEvent(event);
        switch (matchReply(decoded, message, market)) {
        case ReplyMatch::byCid:
            waiter->finish(OrderWsExchange{Outcome::replied, decoded, {}});
            break;
        case ReplyMatch::cidless:
            if (waiter->sent && m_waiting.value(key) == 1)
                waiter->finish(OrderWsExchange{Outcome::replied, decoded, {}});
            break;
        case ReplyMatch::none:
            break;
        }
    });

    m_waiting[key] += 1;
    bool sent = false;
    try {
        auto sending = sockets->send(key, QVariant(message));
        sent = co_await std::move(sending);
    } catch (...) {
        sent = false;
    }
    if (sent) {
        waiter->sent = true;
        ClockDrivenTimer timeout;
        timeout.startSingleShot(kReplyTimeout, [waiter]() {
            waiter->finish(OrderWsExchange{Outcome::timedOut,
                                           {},
                                           QStringLiteral("no reply within %1 s").arg(kReplyTimeout.count())});
        });
        co_await waiter->done;
    }
    if (--m_waiting[key] <= 0)
        m_waiting.remove(key);
    if (!sent)
        co_return OrderWsExchange{Outcome::notSent, {}, notEstablished};
    if (waiter->result.outcome == Outcome::replied && isRateLimited(waiter->result.reply)) {
        debugPrint(
            QStringLiteral("[HTX][WS][trade] rate limited: requests paused for %1 ms").arg(HtxService::kLimitWindowMs));
        RequestPause::pauseFor(HtxService::platformName(), HtxService::kLimitWindowMs);
    }
    co_return waiter->result;
}
