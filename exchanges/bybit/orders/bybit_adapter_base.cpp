#include "exchanges/bybit/orders/bybit_adapter_base.h"

#include "core/exchange_kit/cancel_settlement.h"
#include "core/exchange_kit/exchange_error_text.h"
#include "core/exchange_kit/row_readers.h"
#include "core/i18n/translation.h"
#include "exchanges/bybit/bybit_service.h"
#include "exchanges/bybit/orders/bybit_order_message.h"
#include "framework/clock.h"
#include "framework/debug_printer.h"

#include <algorithm>
#include <cmath>

namespace {

// Bybit counts its limits per second: a limit without a reset time lasts that long.
constexpr qint64 kLimitWindowMs = 1'000;

bool isFinite(const std::optional<double> &value)
{
    return !value || std::isfinite(*value);
}

} // namespace

BybitAdapterBase::BybitAdapterBase(std::shared_ptr<BybitTradeSocket> tradeSocket)
    : m_tradeSocket(std::move(tradeSocket))
{
}

QString BybitAdapterBase::defaultWsUrl() const
{
    return QStringLiteral("wss://stream.bybit.com/v5/trade");
}

QString BybitAdapterBase::extractMessage(const QVariant &reply) const
{
    if (const std::optional<QString> paused = pauseRefusalOf(reply))
        return *paused;
    if (reply.typeId() != QMetaType::QVariantMap)
        return OrderWsAdapterBase::extractMessage(reply);
    const QVariantMap map = reply.toMap();
    const QString code = RowReaders::text(map.value(QStringLiteral("retCode"))).trimmed();
    const QString text = RowReaders::text(
                             RowReaders::firstPresent(map, {QStringLiteral("retMsg"), QStringLiteral("msg"),
                                                            QStringLiteral("message")}))
                             .trimmed();
    if (code.isEmpty() && text.isEmpty())
        return i18n(QStringLiteral("platform_order_submit_failed"),
                    {{QStringLiteral("platform"), QStringLiteral("Bybit")}});
    return exchangeErrorText(QStringLiteral("Bybit"), code, text);
}

std::optional<QString> BybitAdapterBase::extractResponseId(const QVariant &reply) const
{
    if (reply.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariant id = RowReaders::firstPresent(reply.toMap(), {QStringLiteral("reqId"), QStringLiteral("id")});
    return RowReaders::isMissing(id) ? std::nullopt : std::optional<QString>(RowReaders::text(id));
}

std::optional<OrderSocketPause> BybitAdapterBase::pauseAskedBy(const QVariant &reply) const
{
    if (reply.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = reply.toMap();
    if (RowReaders::number(map.value(QStringLiteral("retCode"))) != 10006.0)
        return std::nullopt;
    const QVariantMap header = map.value(QStringLiteral("header")).toMap();
    const std::optional<double> reset = RowReaders::number(
        header.value(QStringLiteral("X-Bapi-Limit-Reset-Timestamp")));
    const std::optional<double> now = RowReaders::number(header.value(QStringLiteral("Timenow")));
    if (!reset)
        return OrderSocketPause{kLimitWindowMs, false};
    const qint64 from = now ? static_cast<qint64>(*now) : Clock::current().nowMs();
    return OrderSocketPause{std::max<qint64>(static_cast<qint64>(*reset) - from, 0), false};
}

QCoro::Task<std::optional<QString>> BybitAdapterBase::warmupConnection(OrderAccount account, OrderMarketType market)
{
    const QString key = BybitTradeSocket::connectionKey(account);
    const QString url = resolveWsUrl(market);
    if (url.trimmed().isEmpty())
        co_return key;
    auto connecting = m_tradeSocket->connect(key, url);
    co_await std::move(connecting);
    auto authenticating = m_tradeSocket->ensureAuthed(account, key);
    co_await std::move(authenticating);
    co_return key;
}

QCoro::Task<OrderWsExchange> BybitAdapterBase::sendOverSocket(OrderAccount account, OrderMarketType market,
                                                              QString requestId, QString op, QByteArray argument)
{
    const QString key = BybitTradeSocket::connectionKey(account);
    const QString url = resolveWsUrl(market);
    if (url.trimmed().isEmpty())
        co_return OrderWsExchange{OrderWsExchange::Outcome::notConfigured, {}, QStringLiteral("ws_url_missing")};
    auto connecting = m_tradeSocket->connect(key, url);
    co_await std::move(connecting);
    auto authenticating = m_tradeSocket->ensureAuthed(account, key);
    if (!co_await std::move(authenticating))
        co_return OrderWsExchange{OrderWsExchange::Outcome::notSent,
                                  {},
                                  i18n(QStringLiteral("platform_trade_ws_auth_failed"),
                                       {{QStringLiteral("platform"), QStringLiteral("Bybit")}})};
    auto build = [requestId, op, argument]() {
        return QVariant(BybitOrderMessage::socketRequest(requestId, op, argument, ByBitService::serverNowMs()));
    };
    auto exchanging = exchangeOverSocket(key, url, requestId, build);
    co_return co_await std::move(exchanging);
}

std::optional<OrderResult> BybitAdapterBase::prepareRequest(OrderRequest &request, const QString &requestId) const
{
    if (!std::isfinite(request.quantity()))
        return OrderResult::fail(i18n(QStringLiteral("order_quantity_invalid")), platform(), requestId);
    if (!isFinite(request.price()) || !isFinite(request.referencePrice()))
        return OrderResult::fail(i18n(QStringLiteral("order_price_invalid")), platform(), requestId);
    if (!isFinite(request.triggerPrice()))
        return OrderResult::fail(i18n(QStringLiteral("trigger_price_invalid_cannot_place_order")), platform(),
                                 requestId);
    if (orderLinkIdOf(request).isEmpty()) {
        // The request id ("ByBit-<ms>-<n>") already keeps to Bybit's alphabet.
        OrderRequest::Changes changes;
        changes.clientOrderId = requestId.left(36);
        request = request.copyWith(changes);
    }
    return std::nullopt;
}

QCoro::Task<OrderResult> BybitAdapterBase::reconcileUnknownOutcome(OrderAccount account, OrderRequest request,
                                                                   QString requestId, QString reason, QString category)
{
    const QString linkId = orderLinkIdOf(request);
    debugPrint(
        QStringLiteral("[Bybit][%1][outcome-unknown] requestId=%2 orderLinkId=%3 reason=%4 action=query-by-client-id")
            .arg(category, requestId, linkId, reason));
    std::optional<QVariantMap> found;
    if (ByBitService *service = ServiceLocator::instance().find<ByBitService>()) {
        try {
            auto lookup = service->lookupFuturesOrder(account.apiKey, account.apiSecret,
                                                      {request.symbol(), QString(), linkId, category});
            found = (co_await std::move(lookup)).record;
        } catch (...) {
            found.reset();
        }
    }
    if (!found)
        co_return outcomeUnknownResult(requestId, request, reason);
    QVariantMap raw = *found;
    raw.insert(QStringLiteral("outcomeReconciled"), true);
    raw.insert(QStringLiteral("requestId"), requestId);
    raw.insert(QStringLiteral("clientOrderId"), linkId);
    co_return OrderResult::ok(platform(), raw, requestId);
}

bool BybitAdapterBase::isStopType(OrderTypeKind type)
{
    return type == OrderTypeKind::marketStopLoss || type == OrderTypeKind::limitStopLoss;
}

bool BybitAdapterBase::isLimitPriced(OrderTypeKind type)
{
    return type == OrderTypeKind::limit || type == OrderTypeKind::limitStopLoss;
}

double BybitAdapterBase::lenientNumber(const QVariant &value)
{
    if (value.typeId() == QMetaType::QString) {
        bool ok = false;
        const double parsed = value.toString().trimmed().toDouble(&ok);
        return ok ? parsed : 0.0;
    }
    return RowReaders::number(value).value_or(0.0);
}

std::optional<int> BybitAdapterBase::directionOverride(const QVariant &value)
{
    std::optional<int> parsed;
    if (value.typeId() == QMetaType::QString) {
        bool ok = false;
        const int number = value.toString().trimmed().toInt(&ok);
        if (ok)
            parsed = number;
    } else if (const std::optional<double> number = RowReaders::number(value); number && std::isfinite(*number)) {
        parsed = static_cast<int>(std::trunc(*number));
    }
    return parsed == 1 || parsed == 2 ? parsed : std::nullopt;
}

QString BybitAdapterBase::orderLinkIdOf(const OrderRequest &request)
{
    return request.clientOrderId().value_or(QString()).trimmed();
}

QCoro::Task<QVariantMap> BybitAdapterBase::settleUnknownCancel(ByBitService &bybit, OrderAccount account,
                                                               QString symbol, QString orderId, QString linkId,
                                                               QString category, QString requestId, QString reason)
{
    auto lookup = bybit.lookupFuturesOrder(account.apiKey, account.apiSecret,
                                           {symbol, orderId, orderId.isEmpty() ? linkId : QString(), category});
    const ByBitService::FuturesOrderLookup found = co_await std::move(lookup);
    const QString state = found.record ? RowReaders::trimmed(
                              RowReaders::firstPresent(*found.record,
                                                       {QStringLiteral("orderStatus"), QStringLiteral("status")}))
                                       : QString();
    debugPrint(QStringLiteral("[Bybit][cancel][outcome-unknown] requestId=%1 reason=%2 symbol=%3 state=%4")
                   .arg(requestId, reason, symbol, state.isEmpty() ? QStringLiteral("?") : state));
    const bool cancelled = state.compare(QLatin1String("Cancelled"), Qt::CaseInsensitive) == 0
                           || state.compare(QLatin1String("Deactivated"), Qt::CaseInsensitive) == 0;
    co_return CancelSettlement::fromRead({found.record, state, cancelled}, requestId, reason);
}
