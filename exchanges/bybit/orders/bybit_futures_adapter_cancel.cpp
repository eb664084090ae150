#include "exchanges/bybit/orders/bybit_futures_adapter.h"

#include "core/exchange_kit/row_readers.h"
#include "core/i18n/translation.h"
#include "exchanges/bybit/bybit_service.h"
#include "exchanges/bybit/orders/bybit_order_message.h"
#include "framework/clock.h"
#include "framework/debug_printer.h"
#include "framework/service_sleeps.h"

#include <QJsonDocument>

#include <chrono>
#include <cmath>

namespace {

constexpr int kRestVerifyLookups = 4;
constexpr std::chrono::milliseconds kRestVerifyPause{200};

QString platformText(const char *key)
{
    return i18n(QLatin1String(key), {{QStringLiteral("platform"), QStringLiteral("Bybit")}});
}

QVariantMap failure(const QString &message, const QVariant &raw = {})
{
    QVariantMap map{{QStringLiteral("success"), false}, {QStringLiteral("message"), message}};
    if (raw.isValid())
        map.insert(QStringLiteral("raw"), raw);
    return map;
}

// "linear", "inverse" or "option" from the row's "productType" / "category".
QString cancelCategoryOf(const QVariantMap &row)
{
    const QString text = RowReaders::text(
                             RowReaders::firstPresent(row, {QStringLiteral("productType"), QStringLiteral("category")}))
                             .trimmed()
                             .toLower();
    if (text.contains(QLatin1String("inverse")) || text.contains(QLatin1String("coin")))
        return QStringLiteral("inverse");
    if (text.contains(QLatin1String("option")))
        return QStringLiteral("option");
    return QStringLiteral("linear");
}

} // namespace

QCoro::Task<QVariantMap> BybitFuturesAdapter::cancelOrderByContext(OrderAccount account, QVariantMap row,
                                                                   TradePlatformService &service)
{
    auto *bybit = dynamic_cast<ByBitService *>(&service);
    if (!bybit)
        co_return failure(platformText("platform_service_type_mismatch"));
    const QString symbol = RowReaders::text(row.value(QStringLiteral("symbol"))).trimmed().toUpper();
    const QString orderId = RowReaders::trimmed(row.value(QStringLiteral("orderId")));
    const QString linkId = RowReaders::trimmed(row.value(QStringLiteral("clientOrderId")));
    const QVariant strictValue = row.value(QStringLiteral("strictCancelVerify"));
    const bool strict = strictValue.typeId() == QMetaType::Bool && strictValue.toBool();
    if (symbol.isEmpty() || (orderId.isEmpty() && linkId.isEmpty()))
        co_return failure(platformText("cancel_missing_required_params"));
    const QString category = cancelCategoryOf(row);

    BybitOrderMessage::Fields fields{{QStringLiteral("category"), category}, {QStringLiteral("symbol"), symbol}};
    if (!orderId.isEmpty())
        fields.append({QStringLiteral("orderId"), orderId});
    else
        fields.append({QStringLiteral("orderLinkId"), linkId});
    const QByteArray argument = BybitOrderMessage::objectText(fields);
    const QString requestId = buildRequestId();

    // The user-stream wait starts before the cancel leaves, so a fast
    // "Cancelled" push is not missed.
    std::optional<QCoro::Task<std::optional<FinalState>>> streamWait;
    if (strict)
        streamWait.emplace(
            awaitOrderFromUserWs(account.accountKey, orderId, linkId, symbol, kCancelConfirmWaitMs, true));

    debugPrint(QStringLiteral("[Bybit][Futures][WS][order.cancel][send] requestId=%1 args=%2")
                   .arg(requestId, QString::fromUtf8(argument)));
    auto sending = sendOverSocket(account, OrderMarketType::futures, requestId, QStringLiteral("order.cancel"),
                                  argument);
    const OrderWsExchange exchange = co_await std::move(sending);
    if (exchange.answerMissing()) {
        if (streamWait)
            co_await std::move(*streamWait);
        auto settling = settleUnknownCancel(*bybit, account, symbol, orderId, linkId, category, requestId,
                                            exchange.error);
        co_return co_await std::move(settling);
    }
    if (exchange.outcome != OrderWsExchange::Outcome::replied) {
        // The frame never left: REST carries the cancel instead.
        debugPrint(QStringLiteral(
                       "[Bybit][Futures][WS][cancel][fallback-rest] reason=%1 symbol=%2 orderId=%3 clientOrderId=%4")
                       .arg(exchange.error, symbol, orderId, linkId));
        if (streamWait)
            co_await std::move(*streamWait);
        auto rest = bybit->cancelFuturesOrder(account.apiKey, account.apiSecret, symbol, orderId,
                                              orderId.isEmpty() ? linkId : QString(), category, strict);
        co_return co_await std::move(rest);
    }
    const QVariant reply = exchange.reply;
    debugPrint(
        QStringLiteral("[Bybit][Futures][WS][order.cancel][resp] requestId=%1 resp=%2")
            .arg(requestId, QString::fromUtf8(QJsonDocument::fromVariant(reply).toJson(QJsonDocument::Compact))));
    if (!isSuccess(reply)) {
        if (streamWait)
            co_await std::move(*streamWait);
        co_return failure(extractMessage(reply), reply);
    }
    const QVariantMap data = exchange.replyMap().value(QStringLiteral("data")).toMap();
    QVariantMap result{
        {QStringLiteral("success"), true},
        {QStringLiteral("raw"), reply},
        {QStringLiteral("orderId"), data.contains(QStringLiteral("orderId"))
                                        ? RowReaders::trimmed(data.value(QStringLiteral("orderId")))
                                        : orderId},
        {QStringLiteral("orderLinkId"), data.contains(QStringLiteral("orderLinkId"))
                                            ? RowReaders::trimmed(data.value(QStringLiteral("orderLinkId")))
                                            : linkId},
    };
    if (!strict)
        co_return result;

    if ((co_await std::move(*streamWait)).has_value()) {
        result.insert(QStringLiteral("verifiedBy"), QStringLiteral("user_ws"));
        co_return result;
    }
    // A lookup that failed says nothing: only a record that is final, or a
    // complete answer without the order, confirms the cancel.
    for (int attempt = 0; attempt < kRestVerifyLookups; ++attempt) {
        auto lookup = bybit->lookupFuturesOrder(account.apiKey, account.apiSecret,
                                                {symbol, orderId, orderId.isEmpty() ? linkId : QString(), category});
        const ByBitService::FuturesOrderLookup found = co_await std::move(lookup);
        const bool gone = !found.record && !found.incomplete;
        const bool final = found.record
                           && isOrderTerminal(
                               RowReaders::text(RowReaders::firstPresent(*found.record, {QStringLiteral("orderStatus"),
                                                                                         QStringLiteral("status")})));
        if (gone || final) {
            result.insert(QStringLiteral("verifiedBy"), QStringLiteral("rest_query"));
            co_return result;
        }
        if (attempt + 1 < kRestVerifyLookups && !co_await ServiceSleeps::sleep(kRestVerifyPause))
            break; // the services went: the cancel stays unconfirmed
    }
    co_return failure(platformText("cancel_pending_confirmation_retry_later"), reply);
}

// ---- Position take-profit / stop-loss ----

std::optional<QString> BybitFuturesAdapter::validatePositionTpSl(const QVariantMap &position,
                                                                 std::optional<double> stopLoss,
                                                                 std::optional<double> takeProfit)
{
    const double sl = stopLoss.value_or(0.0);
    const double tp = takeProfit.value_or(0.0);
    const bool slGiven = sl > 0 || std::isnan(sl);
    const bool tpGiven = tp > 0 || std::isnan(tp);
    if (!slGiven && !tpGiven)
        return std::nullopt;
    double base = 0.0;
    for (const char *key : {"markPrice", "lastPrice", "currentPrice", "openAvgPrice", "entryPrice"}) {
        const double value = RowReaders::toDouble(position.value(QLatin1String(key)));
        if (value > 0 && std::isfinite(value)) {
            base = value;
            break;
        }
    }
    if (!(base > 0))
        return std::nullopt;
    QString direction = RowReaders::upper(position.value(QStringLiteral("positionSide")));
    if (direction != QLatin1String("LONG") && direction != QLatin1String("SHORT")) {
        const QString side = RowReaders::upper(position.value(QStringLiteral("side")));
        direction = side == QLatin1String("BUY") || side == QLatin1String("LONG")     ? QStringLiteral("LONG")
                    : side == QLatin1String("SELL") || side == QLatin1String("SHORT") ? QStringLiteral("SHORT")
                                                                                      : QString();
    }
    if (direction.isEmpty())
        return std::nullopt;
    const bool isLong = direction == QLatin1String("LONG");
    const TranslationParams values{{QStringLiteral("platform"), QStringLiteral("Bybit")},
                                   {QStringLiteral("price"), BybitSizing::fmtNum(base)}};
    const double low = base - 1e-8;
    const double high = base + 1e-8;
    // A NaN level is on no side: it is refused as wrong.
    if (tpGiven && (std::isnan(tp) || (isLong ? !(tp > high) : tp >= low)))
        return i18n(isLong ? QStringLiteral("long_take_profit_must_be_above_last_price")
                           : QStringLiteral("short_take_profit_must_be_below_last_price"),
                    values);
    if (slGiven && (std::isnan(sl) || (isLong ? sl >= low : !(sl > high))))
        return i18n(isLong ? QStringLiteral("long_stop_loss_must_be_below_last_price")
                           : QStringLiteral("short_stop_loss_must_be_above_last_price"),
                    values);
    return std::nullopt;
}
