#include "exchanges/bybit/orders/bybit_trade_socket.h"

#include "core/exchange_kit/row_readers.h"
#include "core/net/web_socket_service.h"
#include "core/orders/service/order_ws_adapter_base.h"
#include "exchanges/bybit/bybit_service.h"
#include "exchanges/bybit/market/bybit_heartbeat.h"
#include "framework/clock.h"
#include "framework/clock_driven_timer.h"
#include "framework/completion_event.h"
#include "framework/debug_printer.h"

#include <QCryptographicHash>
#include <QJsonDocument>

#include <chrono>

namespace {

constexpr qint64 kAuthExpiresAfterMs = 10000;

bool isZeroCode(const QVariant &code)
{
    if (code.typeId() == QMetaType::QString)
        return code.toString().trimmed() == QLatin1String("0");
    const std::optional<double> number = RowReaders::number(code);
    return number && *number == 0.0;
}

} // namespace

struct BybitTradeSocket::PendingAuth {
    CompletionEvent done;
    bool result = false;
};

std::shared_ptr<BybitTradeSocket> BybitTradeSocket::shared()
{
    static const std::shared_ptr<BybitTradeSocket> instance = std::make_shared<BybitTradeSocket>();
    return instance;
}

QString BybitTradeSocket::connectionKey(const OrderAccount &account)
{
    QString identity = account.apiKey.reveal().trimmed();
    if (identity.isEmpty())
        identity = account.accountKey.trimmed();
    const QByteArray digest = QCryptographicHash::hash(identity.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QStringLiteral("order_ws_ByBit_") + QString::fromLatin1(digest.left(16));
}

QVariantMap BybitTradeSocket::buildAuthPayload(const OrderAccount &account, const QString &requestId)
{
    const qint64 expires = ByBitService::serverNowMs() + kAuthExpiresAfterMs;
    return {
        {QStringLiteral("reqId"), requestId},
        {QStringLiteral("op"), QStringLiteral("auth")},
        {QStringLiteral("args"), QVariantList{account.apiKey.reveal(), expires,
                                              ByBitService::signWsAuth(QString::number(expires), account.apiSecret)}},
    };
}

bool BybitTradeSocket::isAuthSuccess(const QVariant &reply)
{
    if (reply.typeId() != QMetaType::QVariantMap)
        return false;
    const QVariantMap map = reply.toMap();
    const QVariant success = map.value(QStringLiteral("success"));
    if (success.typeId() == QMetaType::Bool && success.toBool())
        return true;
    const QVariant code = RowReaders::firstPresent(map, {QStringLiteral("retCode"), QStringLiteral("ret_code")});
    if (!RowReaders::isMissing(code) && isZeroCode(code))
        return true;
    const QString message = RowReaders::text(
        RowReaders::firstPresent(map, {QStringLiteral("retMsg"), QStringLiteral("ret_msg")}));
    return message.toLower().contains(QLatin1String("repeat auth"));
}

WsConnectOptions BybitTradeSocket::connectOptions()
{
    return BybitHeartbeat::added(OrderWsAdapterBase::orderSocketOptions());
}

QCoro::Task<> BybitTradeSocket::connect(QString key, QString url)
{
    WsConnectOptions options = connectOptions();
    // The login belongs to one connection: a reconnect needs a new one.
    options.onConnected = [this, key]() -> QCoro::Task<> {
        m_authenticated.insert(key, false);
        debugPrint(QStringLiteral("[BybitTradeSocket] trade WS 已连接: ") + key);
        co_return;
    };
    auto connecting = WebSocketService::to().connect(key, url, options);
    co_await std::move(connecting);
}

QCoro::Task<bool> BybitTradeSocket::ensureAuthed(OrderAccount account, QString key)
{
    if (!WebSocketService::to().isConnected(key))
        m_authenticated.insert(key, false);
    if (m_authenticated.value(key))
        co_return true;
    if (const std::shared_ptr<PendingAuth> pending = m_inFlight.value(key)) {
        co_await pending->done;
        co_return pending->result;
    }
    const auto pending = std::make_shared<PendingAuth>();
    m_inFlight.insert(key, pending);
    auto authenticating = authenticate(std::move(account), key);
    pending->result = co_await std::move(authenticating);
    m_inFlight.remove(key);
    pending->done.complete();
    co_return pending->result;
}

QCoro::Task<bool> BybitTradeSocket::authenticate(OrderAccount account, QString key)
{
    const std::shared_ptr<WsStream> stream = WebSocketService::to().stream(key);
    if (!stream)
        co_return false;
    const QString requestId = QStringLiteral("auth_%1").arg(Clock::current().nowMs());

    struct Wait {
        CompletionEvent done;
        QVariant reply;
    };
    const auto wait = std::make_shared<Wait>();
    // Listening starts before the request leaves, so a fast reply is not missed.
    const Subscription listening = stream->listen([wait, requestId](const WsEvent &event) {
        if (wait->done.isComplete())
            return;
        if (!event.isFrame()) {
            if (event.kind == WsEvent::Kind::error || event.kind == WsEvent::Kind::done)
                wait->done.complete();
            return;
        }
        const QVariant decoded = OrderWsAdapterBase::decodeWsPayload(event);
        if (decoded.typeId() != QMetaType::QVariantMap)
            return;
        const QVariantMap map = decoded.toMap();
        if (RowReaders::text(map.value(QStringLiteral("op"))) != QLatin1String("auth"))
            return;
        const QString id = RowReaders::text(
            RowReaders::firstPresent(map, {QStringLiteral("reqId"), QStringLiteral("id")}));
        if (!id.isEmpty() && id != requestId)
            return;
        wait->reply = decoded;
        wait->done.complete();
    });
    ClockDrivenTimer timeout;
    timeout.startSingleShot(std::chrono::milliseconds(kAuthReplyTimeoutMs), [wait]() { wait->done.complete(); });

    auto sending = WebSocketService::to().send(key, QVariant(buildAuthPayload(account, requestId)));
    const bool sent = co_await std::move(sending);
    if (!sent) {
        debugPrint(QStringLiteral("[BybitTradeSocket] WS 鉴权异常: 鉴权请求未发出 ") + key);
        m_authenticated.insert(key, false);
        co_return false;
    }
    co_await wait->done;
    const bool ok = isAuthSuccess(wait->reply);
    m_authenticated.insert(key, ok);
    if (!ok) {
        // The reply names no secret: the request carried the signature, not the reply.
        debugPrint(
            QStringLiteral("[BybitTradeSocket] WS 鉴权失败回包: %1")
                .arg(RowReaders::isMissing(wait->reply)
                         ? QStringLiteral("(none within 3 s)")
                         : QString::fromUtf8(QJsonDocument::fromVariant(wait->reply).toJson(QJsonDocument::Compact))));
    }
    co_return ok;
}
