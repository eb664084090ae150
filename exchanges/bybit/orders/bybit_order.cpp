// Order plumbing of ByBitService shared by both markets: reading the list
// replies of the order and position endpoints, following their cursors, the
// futures base queries and the lookup of one futures order.
#include "exchanges/bybit/bybit_service.h"

#include "core/net/http_call_cancelled.h"
#include "core/net/http_service.h"
#include "core/orders/service/order_service.h"
#include "exchanges/bybit/orders/bybit_rows.h"
#include "framework/app_error.h"
#include "framework/debug_printer.h"

#include <array>
#include <cmath>

namespace {

QString describeCurrent()
{
    return UnhandledErrors::describe(std::current_exception());
}

} // namespace

QList<QMap<QString, QString>> ByBitService::buildFuturesQueries(const QString &category)
{
    if (category == QLatin1String("linear"))
        return {{{QStringLiteral("category"), category}, {QStringLiteral("settleCoin"), QStringLiteral("USDT")}},
                {{QStringLiteral("category"), category}, {QStringLiteral("settleCoin"), QStringLiteral("USDC")}}};
    return {{{QStringLiteral("category"), category}}};
}

QCoro::Task<QList<QVariantMap>> ByBitService::fetchRecordPages(ApiCredentials credentials, ListRequest request)
{
    QList<QVariantMap> records;
    QMap<QString, QString> query = request.query;
    for (int page = 0; page < request.maxPages; ++page) {
        auto call = signedGet(credentials.apiKey, credentials.apiSecret, request.path, query, credentials.statusProbe);
        const HttpServiceResponse<QJsonObject> response = co_await std::move(call);
        if (response.statusCode != 200 || !response.data)
            throw AppError(QStringLiteral("Bybit %1 answered status %2").arg(request.path).arg(response.statusCode));
        const QVariantMap reply = response.data->toVariantMap();
        if (!isBybitOkResponse(reply))
            throw AppError(resolveApiError(reply));
        const QVariantMap result = BybitRows::asMap(reply.value(QStringLiteral("result"))).value_or(QVariantMap());
        const QVariant list = BybitRows::firstPresent(result, {QStringLiteral("list"), QStringLiteral("data")});
        if (list.typeId() == QMetaType::QVariantList)
            records += BybitRows::objectsOf(list);
        // Bybit ends a listing with an empty cursor.
        const QString cursor = BybitRows::text(result.value(QStringLiteral("nextPageCursor"))).trimmed();
        if (cursor.isEmpty() || cursor == query.value(QStringLiteral("cursor")))
            break;
        query.insert(QStringLiteral("cursor"), cursor);
    }
    co_return records;
}

QCoro::Task<QList<ByBitService::ListRecords>> ByBitService::fetchFuturesRecords(ApiCredentials credentials,
                                                                                QString path,
                                                                                QMap<QString, QString> extra,
                                                                                int maxPages, QString errorLine)
{
    QList<ListRecords> batches;
    bool failed = false;
    // Named: a braced list's array would not outlive the co_await below (clang).
    const std::array categories{QStringLiteral("linear"), QStringLiteral("inverse")};
    for (const QString &category : categories) {
        for (QMap<QString, QString> query : buildFuturesQueries(category)) {
            const QString settleCoin = query.value(QStringLiteral("settleCoin")).trimmed().toUpper();
            query.insert(extra);
            try {
                auto fetching = fetchRecordPages(credentials, ListRequest{path, category, query, maxPages});
                batches.append(ListRecords{category, settleCoin, co_await std::move(fetching)});
            } catch (...) {
                if (isHttpCallCancelled(std::current_exception()))
                    throw;
                debugPrint(errorLine + describeCurrent() + QLatin1Char('\n'));
                failed = true;
            }
        }
    }
    // A shorter list would read as closed positions or cancelled orders:
    // report the failure and let the refresh keep what it shows.
    if (failed)
        throw AppError(errorLine + QStringLiteral("not every category answered"));
    co_return batches;
}

QCoro::Task<std::optional<QVariantMap>> ByBitService::findOrderRecord(SecretText apiKey, SecretText apiSecret,
                                                                      QString path, QMap<QString, QString> query,
                                                                      QString orderId, QString clientOrderId)
{
    auto call = signedGet(apiKey, apiSecret, path, query);
    const HttpServiceResponse<QJsonObject> response = co_await std::move(call);
    // A failed request says nothing about the order: it throws, so no caller reads it as "not found".
    if (response.statusCode != 200 || !response.data)
        throw AppError(QStringLiteral("order lookup answered status %1").arg(response.statusCode));
    const QVariantMap reply = response.data->toVariantMap();
    if (!isBybitOkResponse(reply))
        throw AppError(QStringLiteral("order lookup refused: ") + resolveApiError(reply));
    const QVariantMap result = BybitRows::asMap(reply.value(QStringLiteral("result"))).value_or(QVariantMap());
    for (const QVariantMap &record : BybitRows::objectsOf(
             BybitRows::firstPresent(result, {QStringLiteral("list"), QStringLiteral("data")}).toList())) {
        if ((!orderId.isEmpty() && BybitRows::text(record.value(QStringLiteral("orderId"))).trimmed() == orderId)
            || (!clientOrderId.isEmpty()
                && BybitRows::text(record.value(QStringLiteral("orderLinkId"))).trimmed() == clientOrderId))
            co_return record;
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QVariantMap>> ByBitService::fetchFuturesOrderDetail(SecretText apiKey, SecretText apiSecret,
                                                                              OrderDetailQuery detail)
{
    auto lookup = lookupFuturesOrder(std::move(apiKey), std::move(apiSecret), std::move(detail));
    co_return (co_await std::move(lookup)).record;
}

QCoro::Task<ByBitService::FuturesOrderLookup> ByBitService::lookupFuturesOrder(SecretText apiKey, SecretText apiSecret,
                                                                               OrderDetailQuery detail)
{
    const QString symbol = detail.symbol.trimmed().toUpper();
    const QString orderId = detail.orderId.trimmed();
    const QString clientOrderId = detail.clientOrderId.trimmed();
    FuturesOrderLookup lookup;
    if (symbol.isEmpty() || (orderId.isEmpty() && clientOrderId.isEmpty()))
        co_return lookup;
    const QStringList categories = detail.category.trimmed().isEmpty()
                                       ? QStringList{QStringLiteral("linear"), QStringLiteral("inverse")}
                                       : QStringList{BybitRows::resolveCancelCategory(detail.category)};
    for (const QString &category : categories) {
        for (QMap<QString, QString> query : buildFuturesQueries(category)) {
            query.insert(QStringLiteral("symbol"), symbol);
            query.insert(QStringLiteral("limit"), QStringLiteral("50"));
            if (!orderId.isEmpty())
                query.insert(QStringLiteral("orderId"), orderId);
            else
                query.insert(QStringLiteral("orderLinkId"), clientOrderId);
            // Named: a braced list's array would not outlive the co_await below (clang).
            const std::array pathsAndLines{std::pair{"/v5/order/realtime",
                                                     "Bybit fetch order detail(realtime) error: "},
                                           std::pair{"/v5/order/history", "Bybit fetch order detail(history) error: "}};
            for (const auto &[path, line] : pathsAndLines) {
                try {
                    auto finding = findOrderRecord(apiKey, apiSecret, QLatin1String(path), query, orderId,
                                                   clientOrderId);
                    if (std::optional<QVariantMap> record = co_await std::move(finding)) {
                        lookup.record = std::move(record);
                        co_return lookup;
                    }
                } catch (...) {
                    debugPrint(QLatin1String(line) + describeCurrent() + QLatin1Char('\n'));
                    lookup.incomplete = true;
                }
            }
        }
    }
    co_return lookup;
}

QList<QVariantMap> ByBitService::decorateRows(const OrderService &orders, const QString &accountKey,
                                              const QList<QVariantMap> &rows)
{
    return orders.wsDecorateOrders(rows, accountKey, orders.wsResolveAccountLabel(accountKey), platformName());
}

QVariantMap ByBitService::decorateRow(const OrderService &orders, const QString &accountKey, const QVariantMap &row)
{
    return decorateRows(orders, accountKey, {row}).value(0, row);
}

void ByBitService::removeOpenOrderByFallback(OrderService &orders, OrderListKind list, const QString &accountKey,
                                             const QVariantMap &endedRow)
{
    QList<QVariantMap> rows = orders.currentAccountOrders(list, accountKey);
    if (rows.isEmpty())
        return;
    struct Identity {
        QString symbol;
        QString side;
        double qty;
        double trigger;
        bool conditional;
    };
    const auto identityOf = [](const QVariantMap &row) {
        const double trigger = BybitRows::toDouble(
            BybitRows::firstPresent(row, {QStringLiteral("stopPrice"), QStringLiteral("triggerPrice")}));
        const QVariant plan = row.value(QStringLiteral("isPlan"));
        const bool conditional =
            (plan.typeId() == QMetaType::Bool && plan.toBool()) || trigger > 0
            || BybitRows::text(row.value(QStringLiteral("type"))).toUpper().contains(QLatin1String("STOP"));
        return Identity{BybitRows::text(row.value(QStringLiteral("symbol"))).toUpper(),
                        BybitRows::text(row.value(QStringLiteral("side"))).toUpper(),
                        BybitRows::toDouble(row.value(QStringLiteral("qty"))), trigger, conditional};
    };
    constexpr double kTolerance = 1e-8;
    const QString orderId = BybitRows::text(endedRow.value(QStringLiteral("orderId")));
    const QString clientOrderId = BybitRows::text(endedRow.value(QStringLiteral("clientOrderId")));
    const Identity ended = identityOf(endedRow);
    const auto matches = [&](const QVariantMap &row) {
        if (!orderId.isEmpty() && BybitRows::text(row.value(QStringLiteral("orderId"))) == orderId)
            return true;
        if (!clientOrderId.isEmpty() && BybitRows::text(row.value(QStringLiteral("clientOrderId"))) == clientOrderId)
            return true;
        const Identity other = identityOf(row);
        return other.symbol == ended.symbol && other.side == ended.side && std::abs(other.qty - ended.qty) <= kTolerance
               && (!(other.trigger > 0 || ended.trigger > 0) || std::abs(other.trigger - ended.trigger) <= kTolerance)
               && other.conditional == ended.conditional;
    };
    if (rows.removeIf(matches) > 0)
        orders.wsReplaceByAccount(list, accountKey, rows);
}
