#include "exchanges/okx/orders/okx_trade_socket.h"

#include "core/exchange_kit/server_clock.h"
#include "core/i18n/translation.h"

#include "core/exchange_kit/compact_json.h"
#include "core/exchange_kit/request_pause.h"
#include "core/exchange_kit/row_readers.h"
#include "core/net/trade_platform.h"
#include "core/net/web_socket_service.h"
#include "exchanges/okx/okx_service.h"
#include "framework/app_error.h"
#include "framework/clock_driven_timer.h"
#include "framework/completion_event.h"
#include "framework/debug_printer.h"

#include <QJsonDocument>

namespace {

const QString kMissingAccountKey = QStringLiteral("__missing_account_key__");

QVariantMap mapOf(const QVariant &value)
{
    return value.typeId() == QMetaType::QVariantMap ? value.toMap() : QVariantMap();
}

// The first item of a reply's "data" list, when it is a map.
// OKX counts its limits over two seconds; a limit answer names no reset time.
constexpr qint64 kLimitWindowMs = 2'000;

QVariantMap firstDataItem(const QVariantMap &reply)
{
    const QVariant data = reply.value(QStringLiteral("data"));
    if (data.typeId() != QMetaType::QVariantList)
        return {};
    const QVariantList items = data.toList();
    return items.isEmpty() ? QVariantMap() : mapOf(items.first());
}

QString socketKey(const QString &market, const QString &accountKey)
{
    return QStringLiteral("order_ws_OKX_") + market + QLatin1Char('_') + accountKey;
}

} // namespace

struct OkxTradeSocket::PendingLogin {
    CompletionEvent done;
    bool result = false;
};

QString OkxTradeSocket::tag() const
{
    return m_flavour == Flavour::swap ? QStringLiteral("[OKX][trade-ws]") : QStringLiteral("[OKX][spot-trade-ws]");
}

QString OkxTradeSocket::notReadyMessage() const
{
    return m_flavour == Flavour::swap ? i18n(QStringLiteral("okx_trade_ws_not_ready"))
                                      : i18n(QStringLiteral("okx_spot_trade_ws_not_ready"));
}

QString OkxTradeSocket::noStreamMessage() const
{
    return m_flavour == Flavour::swap ? i18n(QStringLiteral("okx_trade_ws_no_stream"))
                                      : i18n(QStringLiteral("okx_spot_trade_ws_no_stream"));
}

QString OkxTradeSocket::timeoutMessage() const
{
    return m_flavour == Flavour::swap ? i18n(QStringLiteral("okx_trade_ws_timeout"))
                                      : i18n(QStringLiteral("okx_spot_trade_ws_timeout"));
}

QString OkxTradeSocket::connectionKey(const OrderAccount &account, OrderMarketType market) const
{
    QString accountKey = account.accountKey.trimmed();
    if (accountKey.isEmpty()) {
        debugPrint(tag() + QStringLiteral(" accountKey 为空，交易 WS 复用可能异常"));
        accountKey = kMissingAccountKey;
    }
    const bool futures = m_flavour == Flavour::swap && market == OrderMarketType::futures;
    return socketKey(futures ? QStringLiteral("futures") : QStringLiteral("spot"), accountKey);
}

QString OkxTradeSocket::preferredKey(const QString &accountKey)
{
    const QString futuresKey = socketKey(QStringLiteral("futures"), accountKey.trimmed());
    const QString spotKey = socketKey(QStringLiteral("spot"), accountKey.trimmed());
    const WebSocketService *sockets = ServiceLocator::instance().find<WebSocketService>();
    if (sockets && !sockets->isConnected(futuresKey) && sockets->isConnected(spotKey))
        return spotKey;
    return futuresKey;
}

QString OkxTradeSocket::privateUrl()
{
    try {
        const QString url = TradePlatform::getPlatformValue(QStringLiteral("futures_user_ws"), QStringLiteral("OKX"));
        if (!url.trimmed().isEmpty())
            return url;
    } catch (const AppError &) {
    }
    return QStringLiteral("wss://ws.okx.com:8443/ws/v5/private");
}

QString OkxTradeSocket::buildLoginMessage(const OrderAccount &account, qint64 epochMs)
{
    return OkxService::buildLoginMessage(account.credentials(), epochMs);
}

bool OkxTradeSocket::isLoginEvent(const QVariant &frame)
{
    return OkxService::isWsLoginEvent(frame);
}

bool OkxTradeSocket::isLoginSuccess(const QVariant &frame) const
{
    if (m_flavour == Flavour::spot)
        return OkxService::isWsLoginSuccess(frame);
    if (frame.typeId() != QMetaType::QVariantMap)
        return false;
    const QVariantMap map = frame.toMap();
    const QVariant code = map.value(QStringLiteral("code"));
    if (RowReaders::text(map.value(QStringLiteral("event"))).toLower() == QLatin1String("error"))
        return RowReaders::text(code) == QLatin1String("60031");
    if (code.typeId() == QMetaType::QString)
        return code.toString() == QLatin1String("0");
    const std::optional<double> number = RowReaders::number(code);
    return !RowReaders::isMissing(code) && number && *number == 0.0;
}

bool OkxTradeSocket::isSuccess(const QVariant &reply)
{
    if (reply.typeId() != QMetaType::QVariantMap)
        return false;
    const QVariantMap map = reply.toMap();
    const QString code = RowReaders::text(map.value(QStringLiteral("code")));
    if (!code.isEmpty() && code != QLatin1String("0"))
        return false;
    const QString itemCode = RowReaders::text(firstDataItem(map).value(QStringLiteral("sCode")));
    if (!itemCode.isEmpty())
        return itemCode == QLatin1String("0");
    return code == QLatin1String("0");
}

bool OkxTradeSocket::isRateLimited(const QVariant &reply)
{
    if (reply.typeId() != QMetaType::QVariantMap)
        return false;
    const QVariantMap map = reply.toMap();
    for (const QVariant &code :
         {map.value(QStringLiteral("code")), firstDataItem(map).value(QStringLiteral("sCode"))}) {
        const QString text = RowReaders::trimmed(code);
        if (text == QLatin1String("50011") || text == QLatin1String("50061"))
            return true;
    }
    return false;
}

bool OkxTradeSocket::isNotUnderstood(const QVariant &reply)
{
    return reply.typeId() == QMetaType::QVariantMap
           && RowReaders::trimmed(reply.toMap().value(QStringLiteral("code"))) == QLatin1String("60012");
}

QString OkxTradeSocket::extractMessage(const QVariant &reply) const
{
    if (isRateLimited(reply)) {
        if (const std::optional<QString> paused = RequestPause::refusal(OkxService::platformName()))
            return *paused;
    }
    const QString fallback = m_flavour == Flavour::swap ? i18n(QStringLiteral("okx_trade_ws_request_failed"))
                                                        : i18n(QStringLiteral("okx_spot_trade_ws_request_failed"));
    if (reply.typeId() != QMetaType::QVariantMap)
        return RowReaders::isMissing(reply) ? fallback : RowReaders::text(reply);
    const QVariantMap map = reply.toMap();
    const QString itemMessage = RowReaders::trimmed(firstDataItem(map).value(QStringLiteral("sMsg")));
    if (!itemMessage.isEmpty())
        return itemMessage;
    const QString message = RowReaders::trimmed(
        RowReaders::firstPresent(map, {QStringLiteral("msg"), QStringLiteral("message")}));
    return message.isEmpty() ? fallback : message;
}

bool OkxTradeSocket::isReady(const QString &key) const
{
    const WebSocketService *sockets = ServiceLocator::instance().find<WebSocketService>();
    return sockets && sockets->isConnected(key) && m_authed.value(key);
}

QCoro::Task<QString> OkxTradeSocket::warmup(OrderAccount account, OrderMarketType market)
{
    const QString key = connectionKey(account, market);
    const QString url = privateUrl();
    WebSocketService *sockets = ServiceLocator::instance().find<WebSocketService>();
    if (url.trimmed().isEmpty() || !sockets)
        co_return key;
    WsConnectOptions options = OrderWsAdapterBase::orderSocketOptions();
    options.appPingMessage = QStringLiteral("ping");
    options.appPongMessage = QStringLiteral("pong");
    options.appPingInterval = kPingInterval;
    options.appPongTimeout = kPongTimeout;
    // A login belongs to one connection: every (re)connect logs in and
    // subscribes again, with the latest account this socket was warmed for.
    const std::weak_ptr<OkxTradeSocket> weak = weak_from_this();
    options.onConnected = [weak, account, market, key]() -> QCoro::Task<> {
        const std::shared_ptr<OkxTradeSocket> self = weak.lock();
        if (!self)
            co_return;
        self->m_authed.insert(key, false);
        self->m_ordersSubscribed.remove(key);
        co_await self->ensureAuthed(account, key);
        co_await self->ensureOrdersSubscribed(market, key);
        debugPrint(self->tag() + QStringLiteral(" ready key=%1 authed=%2").arg(key).arg(self->isAuthed(key)));
    };
    try {
        co_await sockets->connect(key, url, options);
    } catch (...) {
        debugPrint(tag() + QStringLiteral(" 预热失败: %1\n").arg(UnhandledErrors::describe(std::current_exception())));
    }
    co_return key;
}

QCoro::Task<bool> OkxTradeSocket::ensureAuthed(OrderAccount account, QString key)
{
    const WebSocketService *sockets = ServiceLocator::instance().find<WebSocketService>();
    if (!sockets || !sockets->isConnected(key))
        m_authed.insert(key, false);
    if (m_authed.value(key))
        co_return true;
    if (const std::shared_ptr<PendingLogin> pending = m_loginInFlight.value(key)) {
        co_await pending->done;
        co_return pending->result;
    }
    const auto pending = std::make_shared<PendingLogin>();
    m_loginInFlight.insert(key, pending);
    const std::shared_ptr<OkxTradeSocket> keepAlive = shared_from_this();
    pending->result = co_await login(std::move(account), key);
    m_authed.insert(key, pending->result);
    m_loginInFlight.remove(key);
    pending->done.complete();
    co_return pending->result;
}

QCoro::Task<bool> OkxTradeSocket::login(OrderAccount account, QString key)
{
    WebSocketService *sockets = ServiceLocator::instance().find<WebSocketService>();
    const std::shared_ptr<WsStream> stream = sockets ? sockets->stream(key) : nullptr;
    if (!stream)
        co_return false;
    struct Wait {
        CompletionEvent done;
        QVariant answer;
    };
    const auto wait = std::make_shared<Wait>();
    // Listening starts before the login leaves, so a fast answer is not missed.
    const Subscription listening = stream->listen([wait](const WsEvent &event) {
        if (wait->done.isComplete())
            return;
        if (!event.isFrame()) {
            wait->done.complete(); // the connection ended
            return;
        }
        const QVariant decoded = OrderWsAdapterBase::decodeWsPayload(event);
        if (isLoginEvent(decoded)) {
            wait->answer = decoded;
            wait->done.complete();
        }
    });
    ClockDrivenTimer timeout;
    timeout.startSingleShot(kLoginReplyTimeout, [wait]() { wait->done.complete(); });
    const bool sent = co_await sockets->send(key, buildLoginMessage(account,
                                                                    ServerClock::nowMs(OkxService::platformName())));
    if (!sent) {
        debugPrint(tag() + QStringLiteral(" WS 鉴权异常: 登录请求未发出 ") + key);
        co_return false;
    }
    co_await wait->done;
    const bool ok = isLoginSuccess(wait->answer);
    // The answer holds no secret: the login carried the signature, not the answer.
    debugPrint(QStringLiteral("[OKX][WS][login] key=%1 ok=%2 ").arg(key).arg(ok)
               + (RowReaders::isMissing(wait->answer) ? QStringLiteral("(no answer within 3 s)")
                                                      : CompactJson::textOrPlain(wait->answer)));
    co_return ok;
}

QCoro::Task<> OkxTradeSocket::ensureOrdersSubscribed(OrderMarketType market, QString key)
{
    if (m_ordersSubscribed.contains(key))
        co_return;
    WebSocketService *sockets = ServiceLocator::instance().find<WebSocketService>();
    if (!sockets)
        co_return;
    const bool futures = m_flavour == Flavour::swap && market == OrderMarketType::futures;
    const QString message = CompactJson::ordered(OrderedJsonObject{
        {QStringLiteral("op"), QStringLiteral("subscribe")},
        {QStringLiteral("args"),
         QVariantList{
             OrderedJsonObject{{QStringLiteral("channel"), QStringLiteral("orders")},
                               {QStringLiteral("instType"), futures ? QStringLiteral("SWAP") : QStringLiteral("SPOT")}}
                 .toVariant()}},
    });
    const std::shared_ptr<OkxTradeSocket> keepAlive = shared_from_this();
    if (co_await sockets->send(key, message))
        m_ordersSubscribed.insert(key);
}

QCoro::Task<bool> OkxTradeSocket::ensureReady(OrderAccount account, OrderMarketType market)
{
    const std::shared_ptr<OkxTradeSocket> keepAlive = shared_from_this();
    const QString key = co_await warmup(account, market);
    const WebSocketService *sockets = ServiceLocator::instance().find<WebSocketService>();
    if (!sockets || !sockets->isConnected(key))
        co_return false;
    const bool authed = co_await ensureAuthed(account, key);
    if (!authed)
        co_return false;
    co_await ensureOrdersSubscribed(market, key);
    co_return true;
}

bool OkxTradeSocket::matches(const QVariantMap &frame, const QString &op, const QString &requestId,
                             const QString &key) const
{
    const QString id = RowReaders::trimmed(frame.value(QStringLiteral("id")));
    if (!id.isEmpty())
        return id == requestId;
    // An answer without an id cannot say which operation it answers.
    if (m_waiting.value(key) != 1)
        return false;
    return RowReaders::text(frame.value(QStringLiteral("event"))).toLower() == QLatin1String("error")
           || RowReaders::text(frame.value(QStringLiteral("op"))).toLower() == op.toLower();
}

QVariantMap OkxTradeSocket::resultOf(const OrderWsExchange &exchange, const QString &requestId) const
{
    using Outcome = OrderWsExchange::Outcome;
    if (exchange.outcome != Outcome::replied) {
        const QString message = exchange.outcome == Outcome::timedOut ? timeoutMessage() : exchange.error;
        QVariantMap failure{{QStringLiteral("success"), false}, {QStringLiteral("message"), message}};
        // The frame never left: callers may take another route, and they tell by this code.
        if (exchange.outcome == Outcome::notSent || exchange.outcome == Outcome::notConfigured)
            failure.insert(QStringLiteral("code"), OrderResult::socketNotReadyCode());
        return failure;
    }
    if (!isSuccess(exchange.reply)) {
        return {{QStringLiteral("success"), false},
                {QStringLiteral("message"), extractMessage(exchange.reply)},
                {QStringLiteral("raw"), exchange.reply}};
    }
    QVariantMap result{{QStringLiteral("success"), true},
                       {QStringLiteral("id"), requestId},
                       {QStringLiteral("raw"), exchange.reply}};
    const QVariantMap item = firstDataItem(exchange.replyMap());
    if (!item.isEmpty()) {
        result.insert(QStringLiteral("result"), item);
        if (const QString orderId = RowReaders::trimmed(item.value(QStringLiteral("ordId"))); !orderId.isEmpty())
            result.insert(QStringLiteral("orderId"), orderId);
        const QString algoId = RowReaders::trimmed(item.value(QStringLiteral("algoId")));
        if (m_flavour == Flavour::swap && !algoId.isEmpty())
            result.insert(QStringLiteral("algoId"), algoId);
    }
    return result;
}

QCoro::Task<OkxTradeOperation> OkxTradeSocket::send(QString key, QString op, QVariantList args, QString requestId,
                                                    std::function<bool(const QVariantMap &)> alsoSettles,
                                                    std::optional<OrderAccount> account)
{
    using Outcome = OrderWsExchange::Outcome;
    const std::shared_ptr<OkxTradeSocket> keepAlive = shared_from_this();
    const auto finish = [this, &requestId](OrderWsExchange exchange) {
        OkxTradeOperation operation{std::move(exchange), {}};
        operation.result = resultOf(operation.exchange, requestId);
        return operation;
    };
    if (m_flavour == Flavour::spot && account) {
        const bool ready = co_await ensureReady(*account, OrderMarketType::spot);
        if (!ready)
            co_return finish({Outcome::notSent, {}, notReadyMessage()});
    }
    // Nothing leaves while OKX asks for a pause.
    if (const std::optional<QString> paused = RequestPause::refusal(OkxService::platformName()))
        co_return finish({Outcome::held, {}, *paused});
    WebSocketService *sockets = ServiceLocator::instance().find<WebSocketService>();
    if (!sockets || !isReady(key))
        co_return finish({Outcome::notSent, {}, notReadyMessage()});
    const std::shared_ptr<WsStream> stream = sockets->stream(key);
    if (!stream)
        co_return finish({Outcome::notSent, {}, noStreamMessage()});

    struct Wait {
        CompletionEvent done;
        OrderWsExchange result;
        bool sent = false;
        void settle(OrderWsExchange outcome)
        {
            if (done.isComplete())
                return;
            result = std::move(outcome);
            done.complete();
        }
    };
    const auto wait = std::make_shared<Wait>();
    // Listening starts before the frame leaves, so a fast answer is not missed.
    const Subscription listening = stream->listen([this, wait, op, requestId, key, alsoSettles](const WsEvent &event) {
        if (!event.isFrame()) {
            if (wait->sent && (event.kind == WsEvent::Kind::error || event.kind == WsEvent::Kind::done))
                wait->settle({Outcome::lost,
                              {},
                              event.kind == WsEvent::Kind::error ? event.text : QStringLiteral("connection closed")});
            return;
        }
        const QVariant decoded = OrderWsAdapterBase::decodeWsPayload(event);
        if (decoded.typeId() != QMetaType::QVariantMap)
            return; // "pong" and other text
        const QVariantMap frame = decoded.toMap();
        if (matches(frame, op, requestId, key) || (alsoSettles && alsoSettles(frame)))
            wait->settle({Outcome::replied, decoded, {}});
    });
    const QString text = CompactJson::ordered(OrderedJsonObject{{QStringLiteral("id"), requestId},
                                                                {QStringLiteral("op"), op},
                                                                {QStringLiteral("args"), args}});
    m_waiting[key] += 1;
    debugPrint(QStringLiteral("[OKX][WS][%1][send][%2] ").arg(op, key) + text);
    const bool sent = co_await sockets->send(key, text);
    if (!sent) {
        m_waiting[key] -= 1;
        co_return finish({Outcome::notSent, {}, noStreamMessage()});
    }
    wait->sent = true;
    ClockDrivenTimer timeout;
    timeout.startSingleShot(kReplyTimeout, [wait, this]() { wait->settle({Outcome::timedOut, {}, timeoutMessage()}); });
    co_await wait->done;
    m_waiting[key] -= 1;
    debugPrint(QStringLiteral("[OKX][WS][%1][resp][%2] ").arg(op, key)
               + (wait->result.outcome == Outcome::replied ? CompactJson::textOrPlain(wait->result.reply)
                                                           : wait->result.error));
    if (wait->result.outcome == Outcome::replied && isRateLimited(wait->result.reply))
        RequestPause::pauseFor(OkxService::platformName(), kLimitWindowMs);
    co_return finish(wait->result);
}
