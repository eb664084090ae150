#include "core/orders/service/order_ws_adapter_base.h"

#include "core/exchange_kit/row_readers.h"
#include "core/i18n/translation.h"
#include "core/net/trade_platform.h"
#include "core/net/web_socket_frame_json.h"
#include "core/net/web_socket_service.h"
#include "framework/app_error.h"
#include "framework/clock.h"
#include "framework/clock_driven_timer.h"
#include "framework/completion_event.h"
#include "framework/debug_printer.h"
#include "framework/random_source.h"

#include <QJsonDocument>

#include <memory>

namespace {

constexpr quint64 kRequestIdRandomRange = 1'048'576; // 0 to 1048575

// One request waiting for its reply.
struct ReplyWaiter {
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

} // namespace

QString OrderWsAdapterBase::buildRequestId() const
{
    const quint64 random = RandomSource::current().next64() % kRequestIdRandomRange;
    return QStringLiteral("%1-%2-%3").arg(platform()).arg(Clock::current().nowMs()).arg(random);
}

QString OrderWsAdapterBase::buildConnectionKey(const OrderAccount &account, OrderMarketType market) const
{
    return QStringLiteral("order_ws_%1_%2_%3").arg(platform(), enumName(market), account.accountKey.trimmed());
}

QString OrderWsAdapterBase::resolveWsUrl(OrderMarketType market) const
{
    const QString key = market == OrderMarketType::spot ? QStringLiteral("spot_order_ws")
                                                        : QStringLiteral("futures_order_ws");
    try {
        return TradePlatform::getPlatformValue(key, platform());
    } catch (const AppError &) {
        return defaultWsUrl();
    }
}

QString OrderWsAdapterBase::extractMessage(const QVariant &reply) const
{
    if (RowReaders::isMissing(reply))
        return i18n(QStringLiteral("unknown_error"));
    if (reply.typeId() == QMetaType::QVariantMap) {
        const QVariant msg = reply.toMap().value(QStringLiteral("msg"));
        if (!RowReaders::isMissing(msg))
            return RowReaders::text(msg);
        return QString::fromUtf8(QJsonDocument::fromVariant(reply).toJson(QJsonDocument::Compact));
    }
    return RowReaders::text(reply);
}

std::optional<OrderSocketPause> OrderWsAdapterBase::pauseAskedBy(const QVariant &) const
{
    return std::nullopt;
}

std::optional<QString> OrderWsAdapterBase::pauseRefusalOf(const QVariant &reply) const
{
    if (!pauseAskedBy(reply))
        return std::nullopt;
    return RequestPause::refusal(platform());
}

WsConnectOptions OrderWsAdapterBase::orderSocketOptions()
{
    WsConnectOptions options;
    options.signedTraffic = true; // orders never leave a proxy the user configured
    return options;
}

QVariant OrderWsAdapterBase::decodeWsPayload(const WsEvent &frame)
{
    return WebSocketFrameJson::decode(frame);
}

QVariant OrderWsAdapterBase::decodeWsPayload(const QVariant &frame)
{
    return WebSocketFrameJson::decode(frame);
}

std::optional<QVariantMap> OrderWsAdapterBase::eventPayload(const QVariant &frame)
{
    const QVariant decoded = decodeWsPayload(frame);
    if (decoded.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = decoded.toMap();
    const QVariant event = map.value(QStringLiteral("event"));
    if (event.typeId() == QMetaType::QVariantMap)
        return event.toMap();
    return map;
}

QCoro::Task<OrderResult> OrderWsAdapterBase::submitOrder(OrderAccount account, OrderRequest request)
{
    const QString requestId = buildRequestId();
    auto submission = submitOverSocket(std::move(account), request, requestId);
    const OrderWsExchange exchange = co_await std::move(submission);
    co_return submitResult(exchange, request, requestId);
}

QCoro::Task<OrderWsExchange> OrderWsAdapterBase::submitOverSocket(OrderAccount account, OrderRequest request,
                                                                  QString requestId)
{
    const QString key = buildConnectionKey(account, request.marketType());
    const QString url = resolveWsUrl(request.marketType());
    auto build = [this, account, request, requestId]() {
        return QVariant(buildOrderPayload(account, request, requestId));
    };
    auto exchange = exchangeOverSocket(key, url, requestId, std::move(build));
    co_return co_await std::move(exchange);
}

QCoro::Task<OrderWsExchange> OrderWsAdapterBase::exchangeOverSocket(QString key, QString url, QString requestId,
                                                                    std::function<QVariant()> buildMessage)
{
    using Outcome = OrderWsExchange::Outcome;
    if (url.trimmed().isEmpty())
        co_return OrderWsExchange{Outcome::notConfigured, {}, {}};
    // Nothing leaves while the exchange asks for a pause.
    if (const std::optional<QString> paused = RequestPause::refusal(platform()))
        co_return OrderWsExchange{Outcome::held, {}, *paused};
    const QString notEstablished = i18n(QStringLiteral("order_ws_stream_not_established"));
    WebSocketService *sockets = ServiceLocator::instance().find<WebSocketService>();
    if (!sockets)
        co_return OrderWsExchange{Outcome::notSent, {}, notEstablished};

    // Connection failures do not throw: the registry reconnects by itself and
    // the send below reports whether the frame went out.
    auto connecting = sockets->connect(key, url, socketOptions());
    co_await std::move(connecting);

    const std::shared_ptr<WsStream> stream = sockets->stream(key);
    if (!stream)
        co_return OrderWsExchange{Outcome::notSent, {}, notEstablished};
    QVariant message;
    try {
        message = buildMessage();
    } catch (...) {
        co_return OrderWsExchange{Outcome::buildFailed, {}, UnhandledErrors::describe(std::current_exception())};
    }

    const auto waiter = std::make_shared<ReplyWaiter>();
    const Subscription subscription = stream->listen([this, waiter, requestId](const WsEvent &event) {
        if (event.kind == WsEvent::Kind::error || event.kind == WsEvent::Kind::done) {
            // Before the frame left, the send result tells what happened.
            if (waiter->sent) {
                const QString why = event.kind == WsEvent::Kind::error ? event.text
                                                                       : QStringLiteral("connection closed");
                waiter->finish(OrderWsExchange{Outcome::lost, {}, why});
            }
            return;
        }
        const QVariant decoded = decodeWsPayload(event);
        if (extractResponseId(decoded) == requestId)
            waiter->finish(OrderWsExchange{Outcome::replied, decoded, {}});
    });

    auto sending = sockets->send(key, message);
    const bool sent = co_await std::move(sending);
    if (!sent)
        co_return OrderWsExchange{Outcome::notSent, {}, notEstablished};
    waiter->sent = true;

    ClockDrivenTimer timeout;
    timeout.startSingleShot(kReplyTimeout, [waiter]() {
        waiter->finish(
            OrderWsExchange{Outcome::timedOut, {}, QStringLiteral("no reply within %1 s").arg(kReplyTimeout.count())});
    });
    co_await waiter->done;
    if (waiter->result.outcome == Outcome::replied) {
        if (const std::optional<OrderSocketPause> pause = pauseAskedBy(waiter->result.reply)) {
            debugPrint(QStringLiteral("[%1] order socket: requests paused for %2 ms%3")
                           .arg(platform())
                           .arg(pause->lengthMs)
                           .arg(pause->banned ? QStringLiteral(" (address banned)") : QString()));
            RequestPause::pauseFor(platform(), pause->lengthMs, pause->banned);
        }
    }
    co_return waiter->result;
}

OrderResult OrderWsAdapterBase::submitResult(const OrderWsExchange &exchange, const OrderRequest &request,
                                             const QString &requestId) const
{
    using Outcome = OrderWsExchange::Outcome;
    switch (exchange.outcome) {
    case Outcome::notConfigured:
        return OrderResult::fail(i18n(QStringLiteral("order_ws_url_not_configured_with_market_type"),
                                      {{QStringLiteral("marketType"), enumName(request.marketType())}}),
                                 platform(), requestId);
    case Outcome::notSent:
    case Outcome::buildFailed:
    case Outcome::held:
        return OrderResult::fail(exchange.error, platform(), requestId);
    case Outcome::replied:
        if (isSuccess(exchange.reply))
            return OrderResult::ok(platform(), exchange.replyMap(), requestId);
        return OrderResult::fail(pauseRefusalOf(exchange.reply).value_or(extractMessage(exchange.reply)), platform(),
                                 requestId, exchange.replyMap());
    case Outcome::timedOut:
        debugPrint(QStringLiteral("[%1] 订单 WS 响应超时: %2").arg(platform(), exchange.error));
        return outcomeUnknownResult(requestId, request, QStringLiteral("timeout"));
    case Outcome::lost:
        debugPrint(QStringLiteral("[%1] 订单 WS 下单异常: %2\n").arg(platform(), exchange.error));
        return outcomeUnknownResult(requestId, request, QStringLiteral("connection-lost"));
    }
    return OrderResult::fail(i18n(QStringLiteral("unknown_error")), platform(), requestId);
}

OrderResult OrderWsAdapterBase::socketNotReadyResult(bool addressMissing, OrderMarketType market) const
{
    const QString text = addressMissing ? i18n(QStringLiteral("order_ws_url_not_configured_with_market_type"),
                                               {{QStringLiteral("marketType"), enumName(market)}})
                                        : i18n(QStringLiteral("order_ws_stream_not_established"));
    return OrderResult::fail(text, platform(), OrderResult::socketNotReadyCode());
}

OrderResult OrderWsAdapterBase::outcomeUnknownResult(const QString &requestId, const OrderRequest &request,
                                                     const QString &reason) const
{
    const QVariantMap raw{
        {QStringLiteral("requestId"), requestId},
        {QStringLiteral("clientOrderId"), request.clientOrderId().value_or(QString()).trimmed()},
        {QStringLiteral("symbol"), request.symbol()},
        {QStringLiteral("reason"), reason},
    };
    return OrderResult::fail(i18n(QStringLiteral("order_outcome_unknown_may_have_been_placed"),
                                  {{QStringLiteral("platform"), platform()}}),
                             platform(), OrderResult::outcomeUnknownCode(), raw);
}
