// Spot of ByBitService: the open orders, order history and fills of an
// account over REST, and the spot socket's order and execution messages.
#include "exchanges/bybit/bybit_service.h"

#include "core/orders/service/order_service.h"
#include "exchanges/bybit/orders/bybit_rows.h"
#include "framework/app_error.h"
#include "framework/debug_printer.h"

namespace {

QMap<QString, QString> spotQuery(std::initializer_list<std::pair<QString, QString>> extra = {})
{
    QMap<QString, QString> query{{QStringLiteral("category"), QStringLiteral("spot")},
                                 {QStringLiteral("limit"), QStringLiteral("100")}};
    for (const auto &[key, value] : extra)
        query.insert(key, value);
    return query;
}

bool isSpotCategory(const QVariantMap &row)
{
    const QString category = BybitRows::text(row.value(QStringLiteral("category"))).toLower();
    return category.isEmpty() || category == QLatin1String("spot");
}

} // namespace

QCoro::Task<QList<QVariantMap>> ByBitService::fetchSpotRows(ApiCredentials credentials, QString path,
                                                            QMap<QString, QString> query, bool trades,
                                                            QString errorLine)
{
    QList<QVariantMap> rows;
    try {
        auto call = signedGet(credentials.apiKey, credentials.apiSecret, path, query, credentials.statusProbe);
        const HttpServiceResponse<QJsonObject> response = co_await std::move(call);
        if (response.statusCode != 200 || !response.data)
            throw AppError(QStringLiteral("Bybit %1 answered status %2").arg(path).arg(response.statusCode));
        const QVariantMap reply = response.data->toVariantMap();
        const QVariant code = reply.value(QStringLiteral("retCode"));
        if (!BybitRows::isNumber(code) || code.toDouble() != 0.0) {
            debugPrint((trades ? QStringLiteral("Bybit spot trade api error: ")
                               : QStringLiteral("Bybit spot order api error: "))
                       + resolveApiError(reply));
            throw AppError(resolveApiError(reply));
        }
        const QVariant result = reply.value(QStringLiteral("result"));
        if (!BybitRows::isMissing(result) && !BybitRows::asMap(result))
            throw AppError(QStringLiteral("Bybit %1 sent a result that is not an object").arg(path));
        const QVariant list = BybitRows::asMap(result).value_or(QVariantMap()).value(QStringLiteral("list"));
        for (const QVariantMap &record :
             BybitRows::objectsOf(list.typeId() == QMetaType::QVariantList ? list : QVariant()))
            rows.append(trades ? BybitRows::mapSpotTrade(record) : BybitRows::mapSpotOrder(record));
    } catch (...) {
        debugPrint(errorLine + UnhandledErrors::describe(std::current_exception()) + QLatin1Char('\n'));
        // The refresh keeps the rows it shows rather than an empty list.
        throw;
    }
    co_return rows;
}

QCoro::Task<QList<QVariantMap>> ByBitService::fetchSpotOpenOrders(ApiCredentials credentials)
{
    auto fetching = fetchSpotRows(credentials, QStringLiteral("/v5/order/realtime"),
                                  spotQuery({{QStringLiteral("openOnly"), QStringLiteral("0")}}), false,
                                  QStringLiteral("Bybit fetch spot open orders error: "));
    QList<QVariantMap> rows = co_await std::move(fetching);
    rows.removeIf(
        [](const QVariantMap &row) { return !BybitRows::isActiveSpotStatus(row.value(QStringLiteral("status"))); });
    co_return rows;
}

QCoro::Task<QList<QVariantMap>> ByBitService::fetchSpotOrderHistory(ApiCredentials credentials)
{
    auto fetching = fetchSpotRows(credentials, QStringLiteral("/v5/order/history"), spotQuery(), false,
                                  QStringLiteral("Bybit fetch spot order history error: "));
    co_return co_await std::move(fetching);
}

QCoro::Task<QList<QVariantMap>> ByBitService::fetchSpotTradeHistory(ApiCredentials credentials)
{
    auto fetching = fetchSpotRows(credentials, QStringLiteral("/v5/execution/list"), spotQuery(), true,
                                  QStringLiteral("Bybit fetch spot trade history error: "));
    co_return co_await std::move(fetching);
}

void ByBitService::handleSpotUserWsEvent(OrderService &orders, const QString &accountKey, const QVariantMap &message,
                                         const QString &topic)
{
    const QString lower = topic.toLower();
    const QList<QVariantMap> data = BybitRows::objectsOf(message.value(QStringLiteral("data")));
    const bool executionTopic = lower.startsWith(QLatin1String("execution"))
                                || lower.contains(QLatin1String("execution."));
    if (lower.contains(QLatin1String("order")) && !lower.contains(QLatin1String("execution"))) {
        for (const QVariantMap &raw : data) {
            if (!isSpotCategory(raw))
                continue;
            const QVariantMap row = decorateRow(orders, accountKey, BybitRows::mapSpotOrderFromWs(raw));
            if (BybitRows::isActiveSpotStatus(row.value(QStringLiteral("status")))) {
                orders.wsUpsertOrderByAccount(OrderListKind::spotOpenOrders, accountKey, row);
                continue;
            }
            // Finished: out of the open orders, into the history.
            orders.wsRemoveOrderByAccount(OrderListKind::spotOpenOrders, accountKey, row);
            removeOpenOrderByFallback(orders, OrderListKind::spotOpenOrders, accountKey, row);
            orders.wsUpsertOrderByAccount(OrderListKind::spotOrderHistory, accountKey, row);
        }
    } else if (executionTopic) {
        for (const QVariantMap &raw : data) {
            const double qty = BybitRows::toDouble(
                BybitRows::firstPresent(raw, {QStringLiteral("execQty"), QStringLiteral("execSize")}));
            if (!isSpotCategory(raw) || !(qty > 0))
                continue;
            orders.wsUpsertOrderByAccount(OrderListKind::spotTradeHistory, accountKey,
                                          decorateRow(orders, accountKey, BybitRows::mapSpotTradeFromWs(raw)));
        }
    }
}
