// Spot side of OkxService: plain and algo orders, their history, fills, and
// the spot account-stream events.
#include "exchanges/okx/okx_service.h"

#include "core/orders/service/order_service.h"
#include "exchanges/okx/orders/okx_rows.h"
#include "framework/async.h"
#include "framework/debug_printer.h"

#include <QSet>

#include <cmath>

using OkxRows::first;
using OkxRows::integer;
using OkxRows::number;
using OkxRows::text;

namespace {

QString uniqueKey(const QVariantMap &row)
{
    const QString algoId = RowReaders::trimmed(row.value(QStringLiteral("algoId")));
    if (!algoId.isEmpty())
        return QStringLiteral("algo:") + algoId;
    const QString orderId = RowReaders::trimmed(row.value(QStringLiteral("orderId")));
    if (!orderId.isEmpty())
        return QStringLiteral("ord:") + orderId;
    const QString clientId = RowReaders::trimmed(row.value(QStringLiteral("clientOrderId")));
    return clientId.isEmpty() ? QString() : QStringLiteral("cl:") + clientId;
}

} // namespace

QCoro::Task<> OkxService::appendSpotAlgoOrders(ApiCredentials credentials, bool history, QList<QVariantMap> &rows)
{
    struct Kind {
        QString ordType;
        std::optional<int> tab;
    };
    const QList<Kind> kinds = history ? QList<Kind>{{QStringLiteral("trigger"), 2},
                                                    {QStringLiteral("move_order_stop"), 2},
                                                    {QStringLiteral("conditional,oco"), 1}}
                                      : QList<Kind>{{QStringLiteral("conditional"), {}},
                                                    {QStringLiteral("trigger"), {}},
                                                    {QStringLiteral("oco"), {}},
                                                    {QStringLiteral("move_order_stop"), {}}};
    const QStringList states = history ? QStringList{QStringLiteral("effective"), QStringLiteral("canceled"),
                                                     QStringLiteral("order_failed")}
                                       : QStringList{QString()};
    const QString path = history ? QStringLiteral("/api/v5/trade/orders-algo-history")
                                 : QStringLiteral("/api/v5/trade/orders-algo-pending");
    QSet<QString> seen;
    for (const QVariantMap &row : rows)
        if (const QString key = uniqueKey(row); !key.isEmpty())
            seen.insert(key);
    for (const Kind &kind : kinds) {
        for (const QString &state : states) {
            OkxQuery query{{QStringLiteral("instType"), QStringLiteral("SPOT")},
                           {QStringLiteral("ordType"), kind.ordType},
                           {QStringLiteral("limit"), QStringLiteral("100")}};
            if (!state.isEmpty())
                query.append({QStringLiteral("state"), state});
            const QString failure = QStringLiteral("OKX fetch spot algo orders error(history=%1,ordType=%2,state=%3): ")
                                        .arg(history ? QStringLiteral("true") : QStringLiteral("false"), kind.ordType,
                                             state);
            for (const QVariantMap &record : co_await fetchList(credentials, path, query, failure)) {
                const QVariantMap row = mapSpotOrder(record, {true, kind.tab, history});
                const QString key = uniqueKey(row);
                if (!key.isEmpty()) {
                    if (seen.contains(key))
                        continue;
                    seen.insert(key);
                }
                rows << row;
            }
        }
    }
}

QCoro::Task<QList<QVariantMap>> OkxService::fetchSpotOpenOrders(ApiCredentials credentials)
{
    QList<QVariantMap> rows;
    for (const QVariantMap &record : co_await fetchList(credentials, QStringLiteral("/api/v5/trade/orders-pending"),
                                                        {{QStringLiteral("instType"), QStringLiteral("SPOT")},
                                                         {QStringLiteral("limit"), QStringLiteral("100")}},
                                                        QStringLiteral("OKX fetch spot open orders error: ")))
        rows << mapSpotOrder(record);
    co_await appendSpotAlgoOrders(credentials, false, rows);
    QList<QVariantMap> active;
    for (const QVariantMap &row : rows)
        if (isActiveSpotOrderStatus(RowReaders::text(row.value(QStringLiteral("status")))))
            active << row;
    co_return active;
}

QCoro::Task<QList<QVariantMap>> OkxService::fetchSpotOrderHistory(ApiCredentials credentials)
{
    QList<QVariantMap> rows;
    // No "ordType" filter: ioc, fok and post-only orders belong to the history too.
    for (const QVariantMap &record : co_await fetchList(credentials, QStringLiteral("/api/v5/trade/orders-history"),
                                                        {{QStringLiteral("instType"), QStringLiteral("SPOT")},
                                                         {QStringLiteral("limit"), QStringLiteral("100")}},
                                                        QStringLiteral("OKX fetch spot history orders error: ")))
        rows << mapSpotOrder(record, {false, 0, true});
    co_await appendSpotAlgoOrders(credentials, true, rows);
    co_return historyRows(rows, isActiveSpotOrderStatus);
}

QCoro::Task<QList<QVariantMap>> OkxService::fetchSpotTradeHistory(ApiCredentials credentials)
{
    QList<QVariantMap> rows;
    for (const QVariantMap &record : co_await fetchList(credentials, QStringLiteral("/api/v5/trade/fills-history"),
                                                        {{QStringLiteral("instType"), QStringLiteral("SPOT")},
                                                         {QStringLiteral("limit"), QStringLiteral("100")}},
                                                        QStringLiteral("OKX fetch spot trade history error: ")))
        rows << mapSpotTrade(record);
    co_return rows;
}

void OkxService::handleSpotUserWsEvent(const QString &accountKey, const QString &channel,
                                       const QList<QVariantMap> &data, OrderService &orders)
{
    if (data.isEmpty() || (channel != QLatin1String("orders") && channel != QLatin1String("orders-algo")))
        return;
    const bool algoChannel = channel == QLatin1String("orders-algo");
    const QString label = orders.wsResolveAccountLabel(accountKey);
    const auto decorated = [&](const QVariantMap &row) {
        return orders.wsDecorateOrders({row}, accountKey, label, platformName()).first();
    };
    for (const QVariantMap &item : data) {
        const QVariantMap row = decorated(mapSpotOrderFromWs(item, algoChannel));
        if (isActiveSpotOrderStatus(RowReaders::text(row.value(QStringLiteral("status"))))) {
            orders.wsUpsertOrderByAccount(OrderListKind::spotOpenOrders, accountKey, row);
        } else {
            orders.wsRemoveOrderByAccount(OrderListKind::spotOpenOrders, accountKey, row);
            orders.wsUpsertOrderByAccount(OrderListKind::spotOrderHistory, accountKey, row);
        }
        if (OkxRows::toDouble(item.value(QStringLiteral("fillSz"))) > 0
            && OkxRows::toDouble(item.value(QStringLiteral("fillPx"))) > 0)
            orders.wsUpsertOrderByAccount(OrderListKind::spotTradeHistory, accountKey,
                                          decorated(mapSpotTradeFromWs(item, algoChannel)));
    }
}
