// Spot queries and cancels of BinanceService: open orders (order lists shown
// as one grouped row), order and trade history, single and order-list cancels.
#include "exchanges/binance/binance_service.h"

#include "core/exchange_kit/row_readers.h"
#include "core/i18n/translation.h"

#include <QHash>

#include <algorithm>

namespace {

const QString kListPrefix = QStringLiteral("binance:spot:list:");

double numberOf(const QVariant &value)
{
    return RowReaders::number(value).value_or(0.0);
}

QString typeOf(const QVariantMap &row)
{
    return RowReaders::upper(row.value(QStringLiteral("type")));
}

bool isConditionalType(const QString &upperType)
{
    return upperType.contains(QLatin1String("STOP")) || upperType.contains(QLatin1String("TAKE_PROFIT"));
}

// The number of the first value when above 0, else of the second, else 0.
double firstPositive(const QVariant &first, const QVariant &second)
{
    if (numberOf(first) > 0)
        return numberOf(first);
    return numberOf(second) > 0 ? numberOf(second) : 0.0;
}

double stopOrPrice(const QVariantMap &row)
{
    return firstPositive(row.value(QStringLiteral("stopPrice")), row.value(QStringLiteral("price")));
}

bool isRealListId(const QVariant &value)
{
    const QString text = RowReaders::trimmed(value);
    return !text.isEmpty() && text != QLatin1String("-1") && text != QLatin1String("0");
}

qint64 rowTime(const QVariantMap &row)
{
    const QVariant time = row.value(QStringLiteral("time"));
    return RowReaders::timeMs(RowReaders::isMissing(time) ? row.value(QStringLiteral("updateTime")) : time);
}

bool isLimitLeg(const QString &upperType)
{
    return upperType == QLatin1String("LIMIT_MAKER") || upperType == QLatin1String("LIMIT");
}

struct MainOrder {
    qsizetype index = -1;
    QString side;
    double price = 0.0;
};

MainOrder mainOrderOf(const QList<QVariantMap> &members)
{
    const auto pick = [&members](const std::function<bool(const QVariantMap &)> &rule) -> qsizetype {
        for (qsizetype i = 0; i < members.size(); ++i)
            if (rule(members[i]))
                return i;
        return -1;
    };
    qsizetype index = pick([](const QVariantMap &row) {
        return RowReaders::trimmed(row.value(QStringLiteral("clientOrderId")))
            .toLower()
            .endsWith(QLatin1String("main"));
    });
    if (index < 0)
        index = pick([](const QVariantMap &row) {
            return RowReaders::timeMs(row.value(QStringLiteral("workingTime"))) >= 0 && !isConditionalType(typeOf(row));
        });
    if (index < 0)
        index = pick([](const QVariantMap &row) { return !isConditionalType(typeOf(row)); });
    if (index < 0)
        index = members.isEmpty() ? -1 : 0;
    if (index < 0)
        return {};
    return {index, RowReaders::upper(members[index].value(QStringLiteral("side"))),
            numberOf(members[index].value(QStringLiteral("price")))};
}

double takeProfitOf(const QList<QVariantMap> &members, const MainOrder &main)
{
    for (const QVariantMap &row : members)
        if (typeOf(row).contains(QLatin1String("TAKE_PROFIT")) && stopOrPrice(row) > 0)
            return stopOrPrice(row);
    if (!(main.price > 0) || main.side.isEmpty())
        return 0.0;
    for (qsizetype i = 0; i < members.size(); ++i) {
        const QString type = typeOf(members[i]);
        const double price = numberOf(members[i].value(QStringLiteral("price")));
        if (i == main.index || type.startsWith(QLatin1String("STOP")) || type.contains(QLatin1String("STOP_LOSS"))
            || !isLimitLeg(type) || !(price > 0))
            continue;
        if (main.side == QLatin1String("BUY") ? price > main.price : price < main.price)
            return price;
    }
    return 0.0;
}

double stopLossOf(const QList<QVariantMap> &members, const MainOrder &main)
{
    for (const QVariantMap &row : members) {
        const QString type = typeOf(row);
        if ((type.startsWith(QLatin1String("STOP")) || type.contains(QLatin1String("STOP_LOSS")))
            && stopOrPrice(row) > 0)
            return stopOrPrice(row);
    }
    if (!(main.price > 0) || main.side.isEmpty())
        return 0.0;
    for (qsizetype i = 0; i < members.size(); ++i) {
        const QString type = typeOf(members[i]);
        const double value = stopOrPrice(members[i]);
        if (i == main.index || type.contains(QLatin1String("TAKE_PROFIT")) || !isLimitLeg(type) || !(value > 0))
            continue;
        if (main.side == QLatin1String("BUY") ? value < main.price : value > main.price)
            return value;
    }
    return 0.0;
}

// The grouped row over the main order of `members` (no "groupKey" when `groupKey` is empty).
QVariantMap groupedRow(const QList<QVariantMap> &members, const QString &groupKey)
{
    const MainOrder main = mainOrderOf(members);
    QVariantMap row = members.value(main.index);
    const double takeProfit = takeProfitOf(members, main);
    const double stopLoss = stopLossOf(members, main);
    if (takeProfit > 0) {
        row.insert(QStringLiteral("takeProfitPrice"), takeProfit);
        row.insert(QStringLiteral("tp"), takeProfit);
    }
    if (stopLoss > 0) {
        row.insert(QStringLiteral("stopLossPrice"), stopLoss);
        row.insert(QStringLiteral("sl"), stopLoss);
    }
    if (!groupKey.isEmpty())
        row.insert(QStringLiteral("groupKey"), groupKey);
    row.insert(QStringLiteral("isGrouped"), true);
    row.insert(QStringLiteral("groupedOrderCount"), members.size());
    QVariantList copies;
    for (const QVariantMap &member : members)
        copies.append(member);
    row.insert(QStringLiteral("groupedOrders"), copies);
    row.insert(QStringLiteral("binanceSpotOrderList"), true);
    return row;
}

} // namespace

QString BinanceService::spotOrderTypeLabel(const QString &type)
{
    static const QList<std::pair<QLatin1String, const char *>>
        table{{QLatin1String("MARKET"), "market_label"},
              {QLatin1String("LIMIT"), "limit_label"},
              {QLatin1String("STOP_LOSS"), "stop_loss_market_label"},
              {QLatin1String("TAKE_PROFIT"), "take_profit_market_label"},
              {QLatin1String("STOP_LOSS_LIMIT"), "stop_loss_limit_label"},
              {QLatin1String("TAKE_PROFIT_LIMIT"), "take_profit_limit_label"}};
    const QString upper = type.toUpper();
    for (const auto &[key, translationKey] : table)
        if (upper == key)
            return i18n(QLatin1String(translationKey));
    return upper;
}

QVariantMap BinanceService::mapSpotOrder(const QVariantMap &entry)
{
    const QString type = RowReaders::trimmed(entry.value(QStringLiteral("type")));
    const bool conditional = isConditionalType(type.toUpper());
    const auto value = [&entry](const char *key) { return entry.value(QLatin1String(key)); };
    QVariantMap row{{QStringLiteral("symbol"), value("symbol")},
                    {QStringLiteral("side"), value("side")},
                    {QStringLiteral("type"), type},
                    {QStringLiteral("price"), value("price")},
                    {QStringLiteral("qty"), value("origQty")},
                    {QStringLiteral("filledQty"), value("executedQty")},
                    {QStringLiteral("executedQty"), value("executedQty")},
                    {QStringLiteral("stopPrice"), value("stopPrice")},
                    {QStringLiteral("triggerPrice"), value("stopPrice")},
                    {QStringLiteral("origQuoteOrderQty"), value("origQuoteOrderQty")},
                    {QStringLiteral("quoteQty"), entry.contains(QStringLiteral("origQuoteOrderQty"))
                                                     ? value("origQuoteOrderQty")
                                                     : value("cummulativeQuoteQty")},
                    {QStringLiteral("quoteExecutedQty"), value("cummulativeQuoteQty")},
                    {QStringLiteral("status"), value("status")},
                    {QStringLiteral("statusLabel"), orderStatusLabel(RowReaders::text(value("status")))},
                    {QStringLiteral("time"),
                     entry.contains(QStringLiteral("time")) ? value("time") : value("updateTime")},
                    {QStringLiteral("updateTime"), value("updateTime")},
                    {QStringLiteral("timeInForce"), value("timeInForce")},
                    {QStringLiteral("orderId"), value("orderId")},
                    {QStringLiteral("clientOrderId"), value("clientOrderId")},
                    {QStringLiteral("orderListId"), value("orderListId")},
                    {QStringLiteral("listClientOrderId"), value("listClientOrderId")},
                    {QStringLiteral("contingencyType"), value("contingencyType")},
                    {QStringLiteral("isAlgo"), conditional},
                    {QStringLiteral("isPlan"), conditional}};
    if (!type.isEmpty())
        row.insert(QStringLiteral("typeLabel"), spotOrderTypeLabel(type));
    return row;
}

QVariantMap BinanceService::mapSpotTrade(const QVariantMap &entry)
{
    const QString type = RowReaders::text(entry.contains(QStringLiteral("type"))
                                              ? entry.value(QStringLiteral("type"))
                                              : entry.value(QStringLiteral("orderType")))
                             .toUpper();
    const QVariant isBuyer = entry.value(QStringLiteral("isBuyer"));
    QVariantMap row{{QStringLiteral("symbol"), entry.value(QStringLiteral("symbol"))},
                    {QStringLiteral("side"), isBuyer.typeId() == QMetaType::Bool && isBuyer.toBool()
                                                 ? QStringLiteral("BUY")
                                                 : QStringLiteral("SELL")},
                    {QStringLiteral("type"), type},
                    {QStringLiteral("price"), entry.value(QStringLiteral("price"))},
                    {QStringLiteral("qty"), entry.value(QStringLiteral("qty"))},
                    {QStringLiteral("quoteQty"), entry.value(QStringLiteral("quoteQty"))},
                    {QStringLiteral("fee"), entry.value(QStringLiteral("commission"))},
                    {QStringLiteral("feeAsset"), entry.value(QStringLiteral("commissionAsset"))},
                    {QStringLiteral("time"), entry.value(QStringLiteral("time"))},
                    {QStringLiteral("orderId"), entry.value(QStringLiteral("orderId"))},
                    {QStringLiteral("tradeId"), entry.value(QStringLiteral("id"))}};
    if (!type.isEmpty())
        row.insert(QStringLiteral("typeLabel"), spotOrderTypeLabel(type));
    return row;
}

std::optional<QVariantMap> BinanceService::mapSpotOpenOrderList(const QVariantMap &list)
{
    QList<QVariantMap> members;
    for (const QVariant &item : list.value(QStringLiteral("orderReports")).toList()) {
        if (item.typeId() != QMetaType::QVariantMap)
            continue;
        QVariantMap member = mapSpotOrder(item.toMap());
        for (const char *key : {"orderListId", "listClientOrderId", "contingencyType"})
            member.insert(QLatin1String(key), list.value(QLatin1String(key)));
        members.append(member);
    }
    if (members.isEmpty())
        return std::nullopt;
    QString groupKey = RowReaders::trimmed(list.value(QStringLiteral("listClientOrderId")));
    if (groupKey.isEmpty())
        groupKey = RowReaders::trimmed(list.value(QStringLiteral("orderListId")));
    QVariantMap row = groupedRow(members, groupKey.isEmpty() ? QString() : kListPrefix + groupKey);
    for (const char *key : {"orderListId", "listClientOrderId", "contingencyType"})
        row.insert(QLatin1String(key), list.value(QLatin1String(key)));
    return row;
}

QList<QVariantMap> BinanceService::mergeSpotOrderListsIntoOpenOrders(const QList<QVariantMap> &rows,
                                                                     const QVariantList &orderLists)
{
    if (orderLists.isEmpty())
        return rows;
    QList<QVariantMap> merged = rows;
    QHash<QString, qsizetype> byOrderId;
    QHash<QString, qsizetype> byClientId;
    const auto index = [&](const QVariantMap &row, qsizetype at) {
        const QString orderId = RowReaders::trimmed(row.value(QStringLiteral("orderId")));
        const QString clientId = RowReaders::trimmed(row.value(QStringLiteral("clientOrderId")));
        if (!orderId.isEmpty())
            byOrderId.insert(orderId, at);
        if (!clientId.isEmpty())
            byClientId.insert(clientId, at);
    };
    for (qsizetype i = 0; i < merged.size(); ++i)
        index(merged[i], i);
    for (const QVariant &item : orderLists) {
        if (item.typeId() != QMetaType::QVariantMap)
            continue;
        const std::optional<QVariantMap> listRow = mapSpotOpenOrderList(item.toMap());
        if (!listRow)
            continue;
        const QString orderId = RowReaders::trimmed(listRow->value(QStringLiteral("orderId")));
        const QString clientId = RowReaders::trimmed(listRow->value(QStringLiteral("clientOrderId")));
        // The order id alone decides when there is one.
        const qsizetype found = !orderId.isEmpty() ? byOrderId.value(orderId, -1) : byClientId.value(clientId, -1);
        if (found < 0) {
            merged.append(*listRow);
            index(*listRow, merged.size() - 1);
            continue;
        }
        for (auto it = listRow->cbegin(); it != listRow->cend(); ++it)
            merged[found].insert(it.key(), it.value());
    }
    return merged;
}

QString BinanceService::spotOrderListGroupKey(const QVariantMap &row)
{
    if (isRealListId(row.value(QStringLiteral("orderListId"))))
        return kListPrefix + RowReaders::trimmed(row.value(QStringLiteral("orderListId")));
    const QString listClientId = RowReaders::trimmed(row.value(QStringLiteral("listClientOrderId")));
    if (!listClientId.isEmpty())
        return kListPrefix + listClientId;
    const QString groupKey = RowReaders::trimmed(row.value(QStringLiteral("groupKey")));
    return groupKey.startsWith(kListPrefix) ? groupKey : QString();
}

QList<QVariantMap> BinanceService::collapseSpotGroupedOpenOrders(const QList<QVariantMap> &rows)
{
    QList<QVariantMap> singles;
    QStringList groupOrder;
    QHash<QString, QList<QVariantMap>> groups;
    for (const QVariantMap &row : rows) {
        const QString key = spotOrderListGroupKey(row);
        if (key.isEmpty()) {
            singles.append(row);
            continue;
        }
        if (!groups.contains(key))
            groupOrder.append(key);
        groups[key].append(row);
    }
    if (groupOrder.isEmpty())
        return rows;
    QList<QVariantMap> result = singles;
    for (const QString &key : groupOrder) {
        const QList<QVariantMap> &members = groups.value(key);
        result.append(members.size() == 1 ? members.first() : groupedRow(members, key));
    }
    std::stable_sort(result.begin(), result.end(),
                     [](const QVariantMap &a, const QVariantMap &b) { return rowTime(a) > rowTime(b); });
    return result;
}

QCoro::Task<QList<QVariantMap>> BinanceService::fetchSpotOpenOrders(ApiCredentials credentials)
{
    auto ordersCall = signedGetListOrThrow(credentials, spotBaseKey(), QStringLiteral("/api/v3/openOrders"));
    const QVariantList orders = co_await std::move(ordersCall);
    auto listsCall = signedGetListOrThrow(credentials, spotBaseKey(), QStringLiteral("/api/v3/openOrderList"));
    const QVariantList orderLists = co_await std::move(listsCall);
    QList<QVariantMap> rows;
    for (const QVariant &item : orders)
        if (item.typeId() == QMetaType::QVariantMap)
            rows.append(mapSpotOrder(item.toMap()));
    co_return collapseSpotGroupedOpenOrders(mergeSpotOrderListsIntoOpenOrders(rows, orderLists));
}

QCoro::Task<QList<QVariantMap>> BinanceService::fetchSpotOrderHistory(ApiCredentials credentials)
{
    auto call = fetchPerSymbol(credentials, spotBaseKey(), QStringLiteral("/api/v3/allOrders"), historySymbols(false),
                               &mapSpotOrder);
    co_return co_await std::move(call);
}

QCoro::Task<QList<QVariantMap>> BinanceService::fetchSpotTradeHistory(ApiCredentials credentials)
{
    auto call = fetchPerSymbol(credentials, spotBaseKey(), QStringLiteral("/api/v3/myTrades"), historySymbols(false),
                               &mapSpotTrade);
    co_return co_await std::move(call);
}

QCoro::Task<QList<QVariantMap>> BinanceService::fetchPerSymbol(ApiCredentials credentials, QString baseKey,
                                                               QString path, QStringList symbols, RowMapper map)
{
    QList<QVariantMap> entries;
    for (const QString &symbol : symbols) {
        // A symbol Binance does not know (400) has no rows; any other failure fails the fetch.
        BinanceSignedListOptions options;
        options.query = {{QStringLiteral("symbol"), symbol}};
        options.suppress400Log = true;
        auto call = signedGetListOrThrow(credentials, baseKey, path, options);
        for (const QVariant &item : co_await std::move(call))
            if (item.typeId() == QMetaType::QVariantMap)
                entries.append(map ? map(item.toMap()) : item.toMap());
    }
    co_return entries;
}
