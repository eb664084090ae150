#include "common/services/htx/order/htx_trade_socket.h"

#include "common/framework/app_error.h"
#include "common/framework/async.h"
#include "common/framework/debug_printer.h"
#include "common/framework/service_locator.h"
#include "common/i18n/translation.h"
#include "common/services/htx/order/htx_spot_order_rules.h"
#include "common/services/htx_service.h"
#include "common/services/web_socket_service.h"
#include "common/utils/clock_driven_timer.h"
#include "common/utils/completion_event.h"
#include "common/utils/row_readers.h"
#include "common/values/trade_platform.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QUrl>

namespace {

const QString kDefaultSpotUrl = QStringLiteral("wss://api.huobi.pro/ws/trade");
const QString kTradePath = QStringLiteral("/ws/trade");

QString compactJson(const QVariant &value)
{
    return QString::fromUtf8(QJsonDocument::fromVariant(value).toJson(QJsonDocument::Compact));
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

QString HtxTradeSocket::connectionKey(const OrderAccount &account)
{
    QString identity = account.accountKey.trimmed();
    if (identity.isEmpty()) {
        const QByteArray digest =
            QCryptographicHash::hash(account.apiKey.reveal().trimmed().toUtf8(), QCryptographicHash::Sha256).toHex();
        identity = QString::fromLatin1(digest.left(16));
    }
    return QStringLiteral("order_ws_%1_spot_%2").arg(HtxService::platformName(), identity);
}

QString HtxTradeSocket::spotUrl()
{
    try {
        const QString url = TradePlatform::getPlatformValue(QStringLiteral("spot_order_ws"), HtxService::platformName()).trimmed();
        if (!url.isEmpty())
            return url;
    } catch (const AppError &) {
    }
    return kDefaultSpotUrl;
}

QVariantMap HtxTradeSocket::buildAuthPayload(const OrderAccount &account, const QString &url)
{
    const QUrl parsed(url.trimmed());
    QString path = parsed.path();
    if (path.isEmpty())
        path = kTradePath;
    if (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const QMap<QString, QString> signedParams{
        {QStringLiteral("accessKey"), account.apiKey.reveal().trimmed()},
        {QStringLiteral("signatureMethod"), QStringLiteral("HmacSHA256")},
        {QStringLiteral("signatureVersion"), QStringLiteral("2.1")},
        {QStringLiteral("timestamp"), HtxService::formatTimestampUtc()},
    };
    QVariantMap params{{QStringLiteral("authType"), QStringLiteral("api")}};
    for (auto it = signedParams.cbegin(); it != signedParams.cend(); ++it)
        params.insert(it.key(), it.value());
    params.insert(QStringLiteral("signature"),
                  HtxService::buildSignature(parsed.host(), QStringLiteral("GET"), signedParams, path,
                                             SecretText(account.apiSecret.reveal().trimmed())));
    return {{QStringLiteral("action"), QStringLiteral("req")},
            {QStringLiteral("ch"), QStringLiteral("auth")},
            {QStringLiteral("params"), params}};
}

std::optional<bool> HtxTradeSocket::authOutcome(const QVariant &frame)
{
    if (frame.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap reply = frame.toMap();
    if (RowReaders::trimmed(reply.value(QStringLiteral("action"))).toLower() != QLatin1String("req")
        || RowReaders::trimmed(reply.value(QStringLiteral("ch"))).toLower() != QLatin1String("auth"))
        return std::nullopt;
    const QString message = RowReaders::trimmed(RowReaders::firstPresent(
        reply, {QStringLiteral("message"), QStringLiteral("msg"), QStringLiteral("err-msg"), QStringLiteral("err_msg")})).toLower();
    if (message.contains(QLatin1String("already authenticated")) || message.contains(QLatin1String("repeat auth"))
        || message.contains(QLatin1String("has been authenticated")))
        return true;
    const std::optional<double> code = RowReaders::number(reply.value(QStringLiteral("code")));
    if (code && (*code == 200 || *code == 0))
        return true;
    return RowReaders::trimmed(reply.value(QStringLiteral("status"))).toLower() == QLatin1String("ok");
}

void HtxTradeSocket::ensureGuard(const QString &key)
{
    if (m_guards.count(key))
        return;
    const std::shared_ptr<WsStream> stream = WebSocketService::to().stream(key);
    if (!stream)
        return;
    const std::weak_ptr<const bool> alive = m_alive;
    m_guards[key] = stream->listen([this, alive, key](const WsEvent &event) {
        if (alive.expired())
            return;
        if (!event.isFrame()) {
            // The connection broke or was replaced: the next use authenticates anew.
            m_authed.insert(key, false);
            return;
        }
        if (const std::optional<QVariantMap> pong = HtxService::pingAnswer(HtxService::decodeWsEvent(event)))
            if (WebSocketService *sockets = ServiceLocator::instance().find<WebSocketService>())
                runDetached(ignoreFailure(sockets->send(key, *pong)));
    });
}

QCoro::Task<bool> HtxTradeSocket::prepare(OrderAccount account, QString key, QString url)
{
    m_accounts.insert(key, account);
    WsConnectOptions options = OrderWsAdapterBase::orderSocketOptions();
    const std::weak_ptr<const bool> alive = m_alive;
    // Every (re)connect starts unauthenticated and authenticates with the
    // socket's own account (the latest that prepared it), without holding up
    // the connect.
    options.onConnected = [this, alive, key, url]() -> QCoro::Task<> {
        if (alive.expired())
            co_return;
        m_authed.insert(key, false);
        ensureGuard(key);
        if (m_accounts.contains(key))
            runDetached(ensureAuthed(m_accounts.value(key), key, url));
        co_return;
    };
    try {
        auto connecting = WebSocketService::to().connect(key, url, options);
        co_await std::move(connecting);
    } catch (...) {
        debugPrint(QStringLiteral("[HTX][WS][trade] connect failed: ") + UnhandledErrors::describe(std::current_exception()));
        co_return false;
    }
    ensureGuard(key);
    auto authing = ensureAuthed(std::move(account), key, url);
    co_return co_await std::move(authing);
}

QCoro::Task<bool> HtxTradeSocket::ensureAuthed(OrderAccount account, QString key, QString url)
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
    auto authenticating = authenticate(std::move(account), key, url);
    pending->result = co_await std::move(authenticating);
    m_authed.insert(key, pending->result);
    m_inFlight.remove(key);
    pending->done.complete();
    co_return pending->result;
}

QCoro::Task<bool> HtxTradeSocket::authenticate(OrderAccount account, QString key, QString url)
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
    const Subscription listening = stream->listen([wait](const WsEvent &event) {
        if (wait->done.isComplete())
            return;
        if (!event.isFrame()) {
            wait->done.complete();
            return;
        }
        const QVariant decoded = HtxService::decodeWsEvent(event);
        if (const std::optional<bool> outcome = authOutcome(decoded)) {
            wait->outcome = outcome;
            wait->reply = decoded;
            wait->done.complete();
        }
    });
    ClockDrivenTimer timeout;
    timeout.startSingleShot(kAuthTimeout, [wait]() { wait->done.complete(); });

    bool sent = false;
    try {
        auto sending = WebSocketService::to().send(key, QVariant(buildAuthPayload(account, url)));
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
                   + (wait->outcome ? compactJson(wait->reply) : QStringLiteral("(no reply within 5 s)")));
    co_return ok;
}

QCoro::Task<OrderWsExchange> HtxTradeSocket::request(QString key, QVariantMap message, QString cid)
{
    using Outcome = OrderWsExchange::Outcome;
    const QString notEstablished = i18n(QStringLiteral("htx_spot_trade_ws_stream_not_established"));
    WebSocketService *sockets = ServiceLocator::instance().find<WebSocketService>();
    const std::shared_ptr<WsStream> stream = sockets ? sockets->stream(key) : nullptr;
    if (!stream)
        co_return OrderWsExchange{Outcome::notSent, {}, notEstablished};

    const QString ch = RowReaders::trimmed(message.value(QStringLiteral("ch")));
    const auto waiter = std::make_shared<Waiter>();
    const Subscription subscription = stream->listen([this, waiter, key, ch, cid](const WsEvent &event) {
        if (!event.isFrame()) {
            // Before the frame left, the send result tells what happened.
            if (waiter->sent)
                waiter->finish(OrderWsExchange{Outcome::lost, {},
                                               event.kind == WsEvent::Kind::error
                                                   ? event.text
                                                   : i18n(QStringLiteral("htx_spot_trade_ws_disconnected"))});
            return;
        }
        const QVariant decoded = HtxService::decodeWsEvent(event);
        switch (HtxSpotOrderRules::matchReply(decoded, ch, cid)) {
        case HtxSpotOrderRules::ReplyMatch::byCid:
            waiter->finish(OrderWsExchange{Outcome::replied, decoded, {}});
            break;
        case HtxSpotOrderRules::ReplyMatch::cidless:
            if (waiter->sent && m_waiting.value(key) == 1)
                waiter->finish(OrderWsExchange{Outcome::replied, decoded, {}});
            break;
        case HtxSpotOrderRules::ReplyMatch::none:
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
            waiter->finish(OrderWsExchange{Outcome::timedOut, {},
                                           QStringLiteral("no reply within %1 s").arg(kReplyTimeout.count())});
        });
        co_await waiter->done;
    }
    if (--m_waiting[key] <= 0)
        m_waiting.remove(key);
    if (!sent)
        co_return OrderWsExchange{Outcome::notSent, {}, notEstablished};
    co_return waiter->result;
}
