#include "exchanges/binance/orders/binance_spot_order_list_cancel.h"

#include "core/exchange_kit/row_readers.h"
#include "core/i18n/translation.h"
#include "core/orders/contract/trade_platform_router.h"
#include "core/orders/service/grouped_rows.h"
#include "core/orders/service/order_row_keys.h"
#include "core/orders/service/order_service.h"
#include "exchanges/binance/binance_service.h"
#include "exchanges/binance/orders/binance_spot_cancels.h"
#include "framework/debug_printer.h"

#include <QRegularExpression>

namespace {

const QString kBinanceSpotListGroupPrefix = QStringLiteral("binance:spot:list:");

QString accountPlatform(const QVariantMap &account)
{
    return RowReaders::trimmed(account.value(QStringLiteral("platform")));
}

// The message of a failed reply: its own, else "<platform> cancel failed".
QString failureMessage(const QVariantMap &reply, const QString &platform)
{
    const QString message = RowReaders::text(reply.value(QStringLiteral("message")));
    return message.isEmpty() ? i18n(QStringLiteral("platform_cancel_failed"), {{QStringLiteral("platform"), platform}})
                             : message;
}

bool isValidListClientId(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]{1,36}$"));
    return pattern.match(text).hasMatch();
}

QString rowSymbolUpper(const QVariantMap &row)
{
    return RowReaders::upper(RowReaders::firstPresent(row, {QStringLiteral("rawSymbol"), QStringLiteral("symbol")}));
}

using GroupedRows::KeyedCollection;

} // namespace

bool BinanceSpotOrderListCancel::shouldCancel(bool disableGroupedCancel, const QVariantMap &row,
                                              const QString &platformKey)
{
    if (platformKey != QLatin1String("BINANCE") || disableGroupedCancel)
        return false;
    if (RowReaders::flag(row, QStringLiteral("binanceSpotOrderList")))
        return true;
    const QVariant grouped = row.value(QStringLiteral("groupedOrders"));
    if (grouped.typeId() != QMetaType::QVariantList || grouped.toList().size() < 2)
        return false;
    return BinanceSpotCancels::isValidOrderListId(RowReaders::trimmed(row.value(QStringLiteral("orderListId"))))
           || isValidListClientId(RowReaders::trimmed(row.value(QStringLiteral("listClientOrderId"))))
           || RowReaders::trimmed(row.value(QStringLiteral("groupKey"))).startsWith(kBinanceSpotListGroupPrefix);
}

QString BinanceSpotOrderListCancel::baseGroupId(const QVariantMap &row)
{
    const QString listClientId = RowReaders::trimmed(row.value(QStringLiteral("listClientOrderId")));
    if (!listClientId.isEmpty())
        return listClientId.endsWith(QLatin1String("_list")) ? listClientId.chopped(5) : listClientId;
    const QString clientOrderId = RowReaders::trimmed(row.value(QStringLiteral("clientOrderId")));
    if (!clientOrderId.isEmpty()) {
        for (const char *suffix : {"_main", "_tp", "_sl"})
            if (clientOrderId.endsWith(QLatin1String(suffix)))
                return clientOrderId.chopped(static_cast<qsizetype>(qstrlen(suffix)));
        return clientOrderId;
    }
    const QString groupKey = RowReaders::trimmed(row.value(QStringLiteral("groupKey")));
    return groupKey.startsWith(kBinanceSpotListGroupPrefix) ? groupKey.mid(kBinanceSpotListGroupPrefix.size())
                                                            : QString();
}

namespace {

// Whether a candidate row belongs to the list the ids describe.
struct ListMatch {
    QString listId;
    QString listClientId;
    QString groupKey;
    QString groupSuffix; // the part of a "binance:spot:list:" group key after the prefix
    QString baseGroupId;

    bool matches(const QVariantMap &candidate) const
    {
        const QString candidateListId = RowReaders::trimmed(candidate.value(QStringLiteral("orderListId")));
        const QString candidateListClientId = RowReaders::trimmed(candidate.value(QStringLiteral("listClientOrderId")));
        if (!listId.isEmpty() && candidateListId == listId)
            return true;
        if (!listClientId.isEmpty() && candidateListClientId == listClientId)
            return true;
        if (!groupKey.isEmpty() && RowReaders::trimmed(candidate.value(QStringLiteral("groupKey"))) == groupKey)
            return true;
        if (!groupSuffix.isEmpty() && (candidateListId == groupSuffix || candidateListClientId == groupSuffix))
            return true;
        if (!baseGroupId.isEmpty()) {
            const QString own = BinanceSpotOrderListCancel::baseGroupId(candidate);
            return !own.isEmpty() && own == baseGroupId;
        }
        return false;
    }
};

QString groupSuffixOf(const QString &groupKey)
{
    return groupKey.startsWith(kBinanceSpotListGroupPrefix) ? groupKey.mid(kBinanceSpotListGroupPrefix.size())
                                                            : QString();
}

} // namespace

std::optional<QVariantMap> BinanceSpotOrderListCancel::target(const OrderService &service, const QString &accountKey,
                                                              const QVariantMap &row)
{
    const QString symbol = rowSymbolUpper(row);
    if (symbol.isEmpty())
        return std::nullopt;
    const QString groupKey = RowReaders::trimmed(row.value(QStringLiteral("groupKey")));
    const ListMatch match{RowReaders::trimmed(row.value(QStringLiteral("orderListId"))),
                          RowReaders::trimmed(row.value(QStringLiteral("listClientOrderId"))), groupKey,
                          groupSuffixOf(groupKey), baseGroupId(row)};
    QList<QVariantMap> candidates{row};
    candidates.append(GroupedRows::membersOf(row));
    for (const QVariantMap &listed : service.spotOpenOrders.value()) {
        if (RowReaders::trimmed(listed.value(QStringLiteral("accountKey"))) == accountKey
            && rowSymbolUpper(listed) == symbol && match.matches(listed))
            candidates.append(listed);
    }
    QString listId;
    QString listClientId;
    for (const QVariantMap &candidate : candidates) {
        const QString id = RowReaders::trimmed(candidate.value(QStringLiteral("orderListId")));
        if (listId.isEmpty() && BinanceSpotCancels::isValidOrderListId(id))
            listId = id;
        const QString clientId = RowReaders::trimmed(candidate.value(QStringLiteral("listClientOrderId")));
        if (listClientId.isEmpty() && isValidListClientId(clientId))
            listClientId = clientId;
    }
    if (listId.isEmpty() && BinanceSpotCancels::isValidOrderListId(match.groupSuffix))
        listId = match.groupSuffix;
    if (listClientId.isEmpty() && listId.isEmpty() && isValidListClientId(match.groupSuffix))
        listClientId = match.groupSuffix;
    if (listId.isEmpty() && listClientId.isEmpty())
        return std::nullopt;
    return QVariantMap{{QStringLiteral("symbol"), symbol},
                       {QStringLiteral("orderListId"), listId},
                       {QStringLiteral("listClientOrderId"), listClientId}};
}

QList<QVariantMap> BinanceSpotOrderListCancel::members(const OrderService &service, const QString &accountKey,
                                                       const QVariantMap &row, const QVariantMap &target)
{
    const QString symbol = RowReaders::upper(target.value(QStringLiteral("symbol")));
    const ListMatch match{RowReaders::trimmed(target.value(QStringLiteral("orderListId"))),
                          RowReaders::trimmed(target.value(QStringLiteral("listClientOrderId"))),
                          RowReaders::trimmed(row.value(QStringLiteral("groupKey"))), QString(), baseGroupId(row)};
    KeyedCollection members;
    const auto addIfMatch = [&](QVariantMap candidate) {
        if (rowSymbolUpper(candidate) != symbol || !match.matches(candidate))
            return;
        candidate.insert(QStringLiteral("accountKey"), accountKey);
        QString key = OrderRowKeys::identityKey(candidate);
        if (!key.contains(QLatin1Char('|'))) {
            key = QStringList{RowReaders::text(candidate.value(QStringLiteral("symbol"))),
                              RowReaders::text(candidate.value(QStringLiteral("orderId"))),
                              RowReaders::text(candidate.value(QStringLiteral("clientOrderId")))}
                      .join(QLatin1Char('|'));
        }
        members.add(key, candidate);
    };
    addIfMatch(row);
    for (const QVariantMap &member : GroupedRows::membersOf(row))
        addIfMatch(member);
    for (const QVariantMap &listed : service.spotOpenOrders.value())
        if (RowReaders::trimmed(listed.value(QStringLiteral("accountKey"))) == accountKey)
            addIfMatch(listed);
    return members.rows();
}

QCoro::Task<std::optional<OrderResult>> BinanceSpotOrderListCancel::tryCancel(OrderService &service,
                                                                              QVariantMap account, QString accountKey,
                                                                              QVariantMap row, bool suppressRefresh)
{
    BinanceService *binance = nullptr;
    try {
        binance = dynamic_cast<BinanceService *>(&TradePlatformRouter::getService(accountPlatform(account)));
    } catch (...) {
        binance = nullptr;
    }
    const std::optional<QVariantMap> listTarget = binance ? target(service, accountKey, row) : std::nullopt;
    if (!listTarget)
        co_return std::nullopt;
    const QString platform = accountPlatform(account);
    const QString listId = RowReaders::text(listTarget->value(QStringLiteral("orderListId")));
    const QString listClientId = RowReaders::text(listTarget->value(QStringLiteral("listClientOrderId")));
    const QString symbol = RowReaders::text(listTarget->value(QStringLiteral("symbol")));
    debugPrint(
        QStringLiteral(
            "[Binance][Spot][cancel-order-list][start] accountKey=%1 symbol=%2 orderListId=%3 listClientOrderId=%4")
            .arg(accountKey, symbol, listId, listClientId));
    const std::weak_ptr<int> alive = service.aliveToken();
    const OrderAccount credentials = service.toOrderAccount(accountKey, account);
    auto cancelling = BinanceSpotCancels::cancelOrderList(*binance, credentials.apiKey, credentials.apiSecret, symbol,
                                                          listId.isEmpty() ? std::nullopt
                                                                           : std::optional<QString>(listId),
                                                          listId.isEmpty() ? std::optional<QString>(listClientId)
                                                                           : std::nullopt);
    const QVariantMap reply = co_await std::move(cancelling);
    if (RowReaders::flag(reply, QStringLiteral("outcomeUnknown"))) {
        // The list cancel may have acted: the refreshed list settles it.
        if (!alive.expired() && !suppressRefresh)
            service.refresher().startSpotRefreshAfterCancel(accountKey, account);
        co_return OrderResult::fail(failureMessage(reply, platform), platform, OrderResult::outcomeUnknownCode(),
                                    reply);
    }
    if (!RowReaders::replySucceeded(reply)) {
        co_return OrderResult::fail(failureMessage(reply, platform), platform,
                                    QStringLiteral("cancel-binance-spot-order-list-failed"), reply);
    }
    if (!alive.expired()) {
        for (const QVariantMap &member : members(service, accountKey, row, *listTarget)) {
            service.recentMarks().rememberRecentLocalOpenOrderCancel(accountKey, member);
            if (!RowReaders::flag(row, QStringLiteral("suppressTradeLineCancelOverride")))
                service.rememberRecentCanceledTradeLineOverrides(accountKey, false, member);
            service.removeOrderByAccount(OrderListKind::spotOpenOrders, accountKey, member);
        }
        if (!suppressRefresh)
            service.refresher().startSpotRefreshAfterCancel(accountKey, account);
    }
    co_return OrderResult::ok(platform, reply, listId.isEmpty() ? listClientId : listId);
}
