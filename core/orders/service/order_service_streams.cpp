#include "core/orders/service/order_service.h"

#include "core/exchange_kit/row_readers.h"
#include "core/orders/contract/trade_platform_router.h"
#include "core/orders/contract/trade_platform_service.h"
#include "core/orders/service/order_row_identity.h"
#include "framework/app_error.h"
#include "framework/clock.h"
#include "framework/debug_printer.h"

// The stream entry points: the connectors change the lists only through
// these, and each stamps when a stream last patched the account's rows.

namespace {

qint64 nowMs()
{
    return Clock::current().nowMs();
}

} // namespace

void OrderService::wsReplaceByAccount(OrderListKind list, const QString &accountKey, const QList<QVariantMap> &rows)
{
    if (list == OrderListKind::futuresPositions && !accountKey.isEmpty())
        m_lastWsPositionUpdateAtMs.insert(accountKey, nowMs());
    replaceByAccount(list, accountKey, rows);

    std::optional<OrderServiceRuntimeEventKind> kind;
    switch (list) {
    case OrderListKind::futuresPositions:
        kind = OrderServiceRuntimeEventKind::positionUpdate;
        break;
    case OrderListKind::spotTradeHistory:
        kind = OrderServiceRuntimeEventKind::tradeUpdate;
        break;
    case OrderListKind::futuresPositionHistory:
        break;
    default:
        kind = OrderServiceRuntimeEventKind::orderSnapshot;
    }
    if (!kind)
        return;
    for (const QVariantMap &row : rows)
        emitRuntimeEvent(accountKey, *kind, marketOf(list), row,
                         RowReaders::text(row.value(QStringLiteral("platform"))));
}

void OrderService::wsUpsertOrderByAccount(OrderListKind list, const QString &accountKey, const QVariantMap &row)
{
    if (isOpenOrderList(list))
        m_lastWsOpenOrderUpdateAtMs.insert(accountKey, nowMs());
    upsertOrderByAccount(list, accountKey, row);
}

void OrderService::wsRemoveOrderByAccount(OrderListKind list, const QString &accountKey, const QVariantMap &row)
{
    if (!isOpenOrderList(list)) {
        removeOrderByAccount(list, accountKey, row);
        return;
    }
    m_lastWsOpenOrderUpdateAtMs.insert(accountKey, nowMs());
    // Stamped after the removal: stamped before, the removal would take the
    // order for one this stream had removed already and never sound.
    removeOrderByAccount(list, accountKey, row);
    m_marks.rememberRecentWsRemovedOpenOrder(accountKey, row);
}

QList<QVariantMap> OrderService::wsDecorateOrders(const QList<QVariantMap> &rows, const QString &accountKey,
                                                  const QString &accountLabel, const QString &platform) const
{
    return OrderRowIdentity::decorateOrders(rows, accountKey, accountLabel, platform);
}

void OrderService::wsSyncPositionsTpSl(const QString &accountKey, bool preserveExistingWhenMissing)
{
    syncPositionsTpSl(accountKey, preserveExistingWhenMissing);
}

void OrderService::wsMarkPositionUpdated(const QString &accountKey)
{
    if (!accountKey.isEmpty())
        m_lastWsPositionUpdateAtMs.insert(accountKey, nowMs());
}

void OrderService::ingestUserWsEvent(const QString &accountKey, const QVariant &message, bool futures,
                                     const QString &platform)
{
    try {
        TradePlatformRouter::getService(platform).handleUserWsEvent(accountKey, message, futures);
        const bool isMap = message.typeId() == QMetaType::QVariantMap || message.typeId() == QMetaType::QVariantHash;
        const QVariantMap payload = isMap ? message.toMap()
                                          : QVariantMap{{QStringLiteral("raw"), RowReaders::text(message)}};
        emitRuntimeEvent(accountKey, OrderServiceRuntimeEventKind::rawUserWs,
                         futures ? OrderMarketType::futures : OrderMarketType::spot, payload, platform);
    } catch (...) {
        debugPrint(QStringLiteral("[OrderService] 处理用户 WS 事件失败: ")
                   + UnhandledErrors::describe(std::current_exception()) + u'\n');
    }
}

void OrderService::stampOpenOrdersChangedLocally(const QString &accountKey)
{
    m_lastWsOpenOrderUpdateAtMs.insert(accountKey, nowMs());
}
