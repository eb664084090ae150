#include "exchanges/binance/orders/binance_spot_cancels.h"

#include "core/exchange_kit/cancel_settlement.h"
#include "core/exchange_kit/row_readers.h"
#include "core/i18n/translation.h"
#include "exchanges/binance/binance_service.h"
#include "framework/debug_printer.h"

#include <QRegularExpression>

namespace {

QVariantMap failure(const QString &message)
{
    return {{QStringLiteral("success"), false}, {QStringLiteral("message"), message}};
}

QCoro::Task<QVariantMap> signedCancel(BinanceService &service, SecretText apiKey, SecretText apiSecret, QString path,
                                      QMap<QString, QString> params)
{
    auto deleting = service.signedDeleteMap(apiKey, apiSecret, BinanceService::spotBaseKey(), path, params);
    co_return BinanceSpotCancels::cancelResult(co_await std::move(deleting));
}

// One read of the order a cancel left unconfirmed ("/api/v3/order", by the
// cancel's own identifier); the cancel itself is never sent again.
QCoro::Task<QVariantMap> settleUnconfirmedCancel(BinanceService &service, SecretText apiKey, SecretText apiSecret,
                                                 QMap<QString, QString> query, QVariantMap unknown)
{
    QVariantMap order;
    try {
        auto reading = service.signedGetMap(apiKey, apiSecret, BinanceService::spotBaseKey(),
                                            QStringLiteral("/api/v3/order"), query);
        order = co_await std::move(reading);
    } catch (...) {
        order.clear();
    }
    CancelSettlement::Read read;
    if (RowReaders::number(order.value(QStringLiteral("code"))).value_or(0) >= 0)
        read.order = order;
    read.state = RowReaders::trimmed(order.value(QStringLiteral("status"))).toUpper();
    read.cancelled = BinanceSpotCancels::isCancelledStatus(read.state);
    const QString reason = RowReaders::text(unknown.value(QStringLiteral("reason")));
    debugPrint(QStringLiteral("[Binance][Spot][cancel][outcome-unknown] symbol=%1 reason=%2 state=%3")
                   .arg(query.value(QStringLiteral("symbol")), reason,
                        read.state.isEmpty() ? QStringLiteral("?") : read.state));
    co_return CancelSettlement::fromRead(read, RowReaders::text(unknown.value(QStringLiteral("requestId"))), reason);
}

} // namespace

namespace BinanceSpotCancels {

QVariantMap cancelResult(QVariantMap reply)
{
    const QString cancelFailed = i18n(QStringLiteral("platform_cancel_failed"),
                                      {{QStringLiteral("platform"), QStringLiteral("Binance")}});
    if (reply.isEmpty())
        return failure(cancelFailed);
    if (RowReaders::flag(reply, QStringLiteral("outcomeUnknown")))
        return CancelSettlement::unknown(QString(), RowReaders::text(reply.value(QStringLiteral("reason"))));
    const QString code = RowReaders::trimmed(reply.value(QStringLiteral("code")));
    if (!code.isEmpty() && code != QLatin1String("0")) {
        QString message = RowReaders::trimmed(
            RowReaders::firstPresent(reply, {QStringLiteral("msg"), QStringLiteral("message")}));
        if (message.isEmpty())
            message = cancelFailed;
        reply.insert(QStringLiteral("success"), false);
        reply.insert(QStringLiteral("message"), i18n(QStringLiteral("platform_error_with_code_message"),
                                                     {{QStringLiteral("platform"), QStringLiteral("Binance")},
                                                      {QStringLiteral("code"), code + QLatin1Char(' ')},
                                                      {QStringLiteral("message"), message}}));
        return reply;
    }
    reply.insert(QStringLiteral("success"), true);
    return reply;
}

bool isCancelledStatus(const QString &status)
{
    const QString state = status.trimmed().toUpper();
    return state == QLatin1String("CANCELED") || state == QLatin1String("CANCELLED")
           || state == QLatin1String("EXPIRED") || state == QLatin1String("EXPIRED_IN_MATCH");
}

bool isValidOrderListId(const QString &text)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,20}$"));
    return digits.match(text.trimmed()).hasMatch();
}

QCoro::Task<QVariantMap> cancelOrder(BinanceService &service, SecretText apiKey, SecretText apiSecret, QString symbol,
                                     std::optional<QString> orderId, std::optional<QString> clientOrderId)
{
    symbol = symbol.trimmed().toUpper();
    const QString id = orderId.value_or(QString()).trimmed();
    const QString clientId = clientOrderId.value_or(QString()).trimmed();
    if (symbol.isEmpty())
        co_return failure(i18n(QStringLiteral("missing_trading_pair")));
    if (id.isEmpty() && clientId.isEmpty())
        co_return failure(i18n(QStringLiteral("missing_order_identifier")));
    QMap<QString, QString> params{{QStringLiteral("symbol"), symbol}};
    if (!id.isEmpty())
        params.insert(QStringLiteral("orderId"), id);
    else
        params.insert(QStringLiteral("origClientOrderId"), clientId);
    auto cancelling = signedCancel(service, apiKey, apiSecret, QStringLiteral("/api/v3/order"), params);
    QVariantMap reply = co_await std::move(cancelling);
    if (!RowReaders::flag(reply, QStringLiteral("outcomeUnknown")))
        co_return reply;
    auto settling = settleUnconfirmedCancel(service, apiKey, apiSecret, params, reply);
    co_return co_await std::move(settling);
}

QCoro::Task<QVariantMap> cancelOrderList(BinanceService &service, SecretText apiKey, SecretText apiSecret,
                                         QString symbol, std::optional<QString> orderListId,
                                         std::optional<QString> listClientOrderId)
{
    symbol = symbol.trimmed().toUpper();
    const QString listId = orderListId.value_or(QString()).trimmed();
    const QString listClientId = listClientOrderId.value_or(QString()).trimmed();
    if (symbol.isEmpty())
        co_return failure(i18n(QStringLiteral("missing_trading_pair")));
    QMap<QString, QString> params{{QStringLiteral("symbol"), symbol}};
    if (isValidOrderListId(listId))
        params.insert(QStringLiteral("orderListId"), listId);
    else if (!listClientId.isEmpty())
        params.insert(QStringLiteral("listClientOrderId"), listClientId);
    else
        co_return failure(i18n(QStringLiteral("missing_order_identifier")));
    auto cancelling = signedCancel(service, apiKey, apiSecret, QStringLiteral("/api/v3/orderList"), params);
    co_return co_await std::move(cancelling);
}

} // namespace BinanceSpotCancels
