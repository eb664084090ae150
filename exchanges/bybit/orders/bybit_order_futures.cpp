// Futures of ByBitService: the position and order lists of an account over
// REST, and the private socket's wallet, position, order and execution
// messages applied to the order service's lists.
#include "exchanges/bybit/bybit_service.h"

#include "core/orders/service/order_service.h"
#include "exchanges/bybit/orders/bybit_futures_adapter.h"
#include "exchanges/bybit/orders/bybit_rows.h"
#include "framework/app_error.h"
#include "framework/async.h"
#include "framework/clock.h"
#include "framework/debug_printer.h"
#include "framework/owned_sleeps.h"

#include <QJsonDocument>

#include <array>
#include <chrono>
#include <cmath>

namespace {

constexpr qint64 kHistoryWindowMs = 7LL * 24 * 60 * 60 * 1000;
constexpr int kMaxPages = 10;
constexpr double kClosedRemainder = 1e-8;

QString upperTrimmed(const QVariant &value)
{
    return BybitRows::text(value).trimmed().toUpper();
}

QMap<QString, QString> historyWindow()
{
    const qint64 now = Clock::current().nowMs();
    return {{QStringLiteral("startTime"), QString::number(now - kHistoryWindowMs)},
            {QStringLiteral("endTime"), QString::number(now)},
            {QStringLiteral("limit"), QStringLiteral("50")}};
}

QString categoryFromTopic(const QVariantMap &row, const QString &topic)
{
    const QString category = BybitRows::text(row.value(QStringLiteral("category"))).toLower();
    if (!category.isEmpty())
        return category;
    return topic.toLower().contains(QLatin1String("inverse")) ? QStringLiteral("inverse") : QStringLiteral("linear");
}

bool closesPosition(const QVariantMap &order)
{
    if (BybitRows::toBool(order.value(QStringLiteral("reduceOnly")))
        || BybitRows::toBool(order.value(QStringLiteral("closeOnTrigger"))))
        return true;
    for (const char *key : {"createType", "stopOrderType"}) {
        const QString value = upperTrimmed(order.value(QLatin1String(key)));
        if (value.contains(QLatin1String("TAKEPROFIT")) || value.contains(QLatin1String("STOPLOSS")))
            return true;
    }
    return false;
}

// The side token of the position a closing order reduces: a sell closes the
// long (BUY) side, a buy the short one; hedge-mode indexes name it outright.
QString closedPositionKeySide(const QString &side, qint64 positionIdx)
{
    if (positionIdx == 1)
        return QStringLiteral("BUY");
    if (positionIdx == 2)
        return QStringLiteral("SELL");
    if (side == QLatin1String("SELL"))
        return QStringLiteral("BUY");
    if (side == QLatin1String("BUY"))
        return QStringLiteral("SELL");
    return {};
}

} // namespace

// ---- Lists ----

QCoro::Task<QList<QVariantMap>> ByBitService::fetchFuturesPositions(ApiCredentials credentials)
{
    auto fetching = fetchFuturesRecords(credentials, QStringLiteral("/v5/position/list"), {}, kMaxPages,
                                        QStringLiteral("Bybit fetch positions error: "));
    QList<QVariantMap> rows;
    for (const ListRecords &batch : co_await std::move(fetching))
        for (const QVariantMap &record : batch.records)
            if (QVariantMap row = BybitRows::mapFuturesPosition(record, batch.category);
                BybitRows::toDouble(row.value(QStringLiteral("qty"))) != 0)
                rows.append(std::move(row));
    co_return rows;
}

QCoro::Task<std::optional<double>> ByBitService::fetchFuturesSymbolLeverage(ApiCredentials credentials, QString symbol,
                                                                            QString mode)
{
    symbol = symbol.trimmed().toUpper();
    if (symbol.isEmpty())
        co_return std::nullopt;
    const QString category = mode.trimmed().toUpper() == QLatin1String("COIN") ? QStringLiteral("inverse")
                                                                               : QStringLiteral("linear");
    try {
        auto call = signedGet(credentials.apiKey, credentials.apiSecret, QStringLiteral("/v5/position/list"),
                              {{QStringLiteral("category"), category}, {QStringLiteral("symbol"), symbol}});
        const HttpServiceResponse<QJsonObject> response = co_await std::move(call);
        if (response.statusCode != 200 || !response.data)
            co_return std::nullopt;
        const QVariantMap reply = response.data->toVariantMap();
        if (!isBybitOkResponse(reply))
            co_return std::nullopt;
        const QVariantMap result = BybitRows::asMap(reply.value(QStringLiteral("result"))).value_or(QVariantMap());
        for (const QVariantMap &record : BybitRows::objectsOf(result.value(QStringLiteral("list")).toList()))
            if (const double leverage = BybitRows::toDouble(record.value(QStringLiteral("leverage")));
                upperTrimmed(record.value(QStringLiteral("symbol"))) == symbol && leverage >= 1)
                co_return leverage;
    } catch (...) {
        debugPrint(QStringLiteral("Bybit fetch leverage error: ") + UnhandledErrors::describe(std::current_exception())
                   + QLatin1Char('\n'));
    }
    co_return std::nullopt;
}

QCoro::Task<QList<QVariantMap>> ByBitService::fetchFuturesOpenOrders(ApiCredentials credentials)
{
    auto fetching = fetchFuturesRecords(credentials, QStringLiteral("/v5/order/realtime"),
                                        {{QStringLiteral("limit"), QStringLiteral("50")}}, kMaxPages,
                                        QStringLiteral("Bybit fetch open orders error: "));
    QList<QVariantMap> rows;
    for (const ListRecords &batch : co_await std::move(fetching)) {
        for (const QVariantMap &record : batch.records) {
            QVariantMap row = BybitRows::mapFuturesOrder(record, batch.category, false);
            const QString status = row.value(QStringLiteral("status")).toString().trimmed();
            if (status.isEmpty() || BybitRows::isActiveOrderStatus(status))
                rows.append(std::move(row));
        }
    }
    co_return rows;
}

QCoro::Task<QList<QVariantMap>> ByBitService::fetchFuturesOrderHistory(ApiCredentials credentials)
{
    auto fetching = fetchFuturesRecords(credentials, QStringLiteral("/v5/order/history"), historyWindow(), 1,
                                        QStringLiteral("Bybit fetch order history error: "));
    QList<QVariantMap> rows;
    for (const ListRecords &batch : co_await std::move(fetching))
        for (const QVariantMap &record : batch.records)
            rows.append(BybitRows::mapFuturesOrder(record, batch.category, true));
    co_return rows;
}

QCoro::Task<QList<QVariantMap>> ByBitService::fetchFuturesPositionHistory(ApiCredentials credentials)
{
    auto fetching = fetchFuturesRecords(credentials, QStringLiteral("/v5/position/closed-pnl"), historyWindow(), 1,
                                        QStringLiteral("Bybit fetch position history error: "));
    QList<QVariantMap> rows;
    for (const ListRecords &batch : co_await std::move(fetching))
        for (const QVariantMap &record : batch.records)
            rows.append(BybitRows::mapFuturesPositionHistory(record, batch.category, batch.settleCoin));
    co_return rows;
}

// ---- User stream ----

void ByBitService::handleUserWsEvent(const QString &accountKey, const QVariant &message, bool futures)
{
    const std::optional<QVariantMap> decoded = BybitRows::asMap(decodeWsPayload(message));
    if (!decoded)
        return;
    handleWalletEvent(accountKey, *decoded, futures);
    const QString topic = BybitRows::text(decoded->value(QStringLiteral("topic")));
    OrderService *orders = ServiceLocator::instance().find<OrderService>();
    if (topic.isEmpty() || !orders)
        return;
    if (!futures) {
        handleSpotUserWsEvent(*orders, accountKey, *decoded, topic);
        return;
    }
    if (topic.startsWith(QLatin1String("position")))
        handleFuturesPositions(*orders, accountKey, *decoded, topic);
    else if (topic.startsWith(QLatin1String("order")))
        handleFuturesOrders(*orders, accountKey, *decoded);
    else if (topic.startsWith(QLatin1String("execution")))
        handleFuturesExecutions(accountKey, *decoded);
}

void ByBitService::handleWalletEvent(const QString &accountKey, const QVariantMap &message, bool futures)
{
    if (futures && BybitRows::text(message.value(QStringLiteral("op"))) == QLatin1String("subscribe")
        && BybitRows::hasWalletArg(message.value(QStringLiteral("args"))))
        debugPrint(QStringLiteral("[Bybit] 合约 wallet 订阅回包: ")
                   + QString::fromUtf8(QJsonDocument::fromVariant(message).toJson(QJsonDocument::Compact)));
    if (!futures || BybitRows::text(message.value(QStringLiteral("topic"))) != QLatin1String("wallet"))
        return;
    OrderService *orders = ServiceLocator::instance().find<OrderService>();
    if (!orders)
        return;
    // The balance changed: the margin ratio of every position follows it.
    QList<QVariantMap> rows = orders->currentAccountOrders(OrderListKind::futuresPositions, accountKey);
    if (rows.isEmpty())
        return;
    for (QVariantMap &row : rows)
        orders->wsApplyEquityMarginRatio(row, accountKey);
    orders->wsReplaceByAccount(OrderListKind::futuresPositions, accountKey, rows);
}

void ByBitService::markPositionPush(OrderService &orders, const QString &accountKey)
{
    m_lastPositionPushAt.insert(accountKey, Clock::current().nowMs());
    orders.wsMarkPositionUpdated(accountKey);
}

void ByBitService::handleFuturesPositions(OrderService &orders, const QString &accountKey, const QVariantMap &message,
                                          const QString &topic)
{
    markPositionPush(orders, accountKey);
    const QList<QVariantMap> data = BybitRows::objectsOf(message.value(QStringLiteral("data")));
    if (data.isEmpty())
        return;
    const QList<QVariantMap> current = orders.currentAccountOrders(OrderListKind::futuresPositions, accountKey);
    QSet<QString> existingPositive;
    for (const QVariantMap &row : current)
        if (const QString symbol = upperTrimmed(row.value(QStringLiteral("symbol")));
            !symbol.isEmpty() && BybitRows::toDouble(row.value(QStringLiteral("qty"))) > 0)
            existingPositive.insert(symbol);
    QList<QVariantMap> batch;
    QSet<QString> positiveInBatch;
    // A leverage changed elsewhere shows here: the adapter forgets the one it set.
    auto *adapter = dynamic_cast<BybitFuturesAdapter *>(
        orders.adapterOf(platformName(), OrderMarketType::futures).get());
    for (const QVariantMap &raw : data) {
        if (const double leverage = BybitRows::toDouble(raw.value(QStringLiteral("leverage"))); leverage > 0) {
            const QString symbol = BybitRows::text(raw.value(QStringLiteral("symbol")));
            if (adapter) {
                OrderAccount account;
                account.accountKey = accountKey;
                adapter->notePositionLeverage(account, categoryFromTopic(raw, topic), symbol,
                                              static_cast<int>(leverage));
            }
            // Also without a position (size 0): the order window shows it at once.
            orders.reportSymbolLeverage({accountKey, symbol, leverage});
        }
        const QVariantMap row = BybitRows::mapFuturesPosition(raw, categoryFromTopic(raw, topic));
        const QString symbol = BybitRows::text(row.value(QStringLiteral("symbol"))).toUpper();
        if (BybitRows::toDouble(row.value(QStringLiteral("qty"))) > 0 && !symbol.isEmpty())
            positiveInBatch.insert(symbol);
        batch.append(row);
    }

    // The account's positions by position key, in list order.
    QStringList keys;
    QHash<QString, QVariantMap> byKey;
    const auto store = [&](const QString &key, const QVariantMap &row) {
        if (!byKey.contains(key))
            keys.append(key);
        byKey.insert(key, row);
    };
    const auto keyOf = [](const QVariantMap &row) {
        return BybitRows::positionKey(row.value(QStringLiteral("positionSide")), row.value(QStringLiteral("side")),
                                      row.value(QStringLiteral("symbol")));
    };
    for (const QVariantMap &row : current)
        store(keyOf(row), row);

    for (const QVariantMap &row : batch) {
        const QString key = keyOf(row);
        const QVariantMap merged = BybitRows::mergeStreamedPosition(row,
                                                                    byKey.contains(key)
                                                                        ? std::optional<QVariantMap>(byKey.value(key))
                                                                        : std::nullopt);
        if (BybitRows::toDouble(merged.value(QStringLiteral("qty"))) > 0) {
            store(key, merged);
            continue;
        }
        const QString symbol = BybitRows::text(row.value(QStringLiteral("symbol"))).toUpper();
        const QString positionSide = BybitRows::text(row.value(QStringLiteral("positionSide"))).toUpper();
        const QString side = BybitRows::text(row.value(QStringLiteral("side"))).toUpper();
        const bool oneWay = positionSide.isEmpty() || positionSide == QLatin1String("BOTH");
        const bool inBatch = positiveInBatch.contains(symbol);
        const bool existing = existingPositive.contains(symbol);
        // Bybit pushes a one-way position's zero-size placeholder beside live
        // ones; it closes nothing while the symbol is still held.
        if (!symbol.isEmpty() && oneWay && side.isEmpty() && (inBatch || existing)) {
            debugPrint(QStringLiteral("[Bybit][WS][position][skip-zero-placeholder] accountKey=%1 symbol=%2 "
                                      "hasPositiveInBatch=%3 hasExistingPositive=%4")
                           .arg(accountKey, symbol, inBatch ? QStringLiteral("true") : QStringLiteral("false"),
                                existing ? QStringLiteral("true") : QStringLiteral("false")));
            if (!inBatch && existing)
                orders.refresher().scheduleFuturesPositionFastRefresh(accountKey, true);
            continue;
        }
        byKey.remove(key);
        keys.removeAll(key);
        keys.removeIf([&](const QString &other) {
            const QVariantMap held = byKey.value(other);
            const bool gone = BybitRows::text(held.value(QStringLiteral("symbol"))).toUpper() == symbol
                              && (oneWay
                                  || BybitRows::text(held.value(QStringLiteral("positionSide"))).toUpper()
                                         == positionSide);
            if (gone)
                byKey.remove(other);
            return gone;
        });
    }

    QList<QVariantMap> rows;
    for (const QString &key : keys) {
        QVariantMap row = byKey.value(key);
        const QString symbol = BybitRows::text(row.value(QStringLiteral("symbol")));
        if (!symbol.isEmpty()) {
            orders.wsEnsurePositionKlineSubscribed(platformName(), symbol);
            if (const std::optional<double> close = orders.wsLastKlineClose(symbol); close && *close > 0)
                orders.wsApplyPriceToPosition(row, *close);
            orders.wsApplyEquityMarginRatio(row, accountKey);
        }
        rows.append(row);
    }
    orders.wsReplaceByAccount(OrderListKind::futuresPositions, accountKey, decorateRows(orders, accountKey, rows));
    orders.wsSyncPositionsTpSl(accountKey, true);
}

void ByBitService::handleFuturesOrders(OrderService &orders, const QString &accountKey, const QVariantMap &message)
{
    const QList<QVariantMap> data = BybitRows::objectsOf(message.value(QStringLiteral("data")));
    if (data.isEmpty())
        return;
    bool fallback = false;
    for (const QVariantMap &raw : data) {
        const QString category = raw.contains(QStringLiteral("category"))
                                     ? BybitRows::text(raw.value(QStringLiteral("category"))).toLower()
                                     : QStringLiteral("linear");
        const bool closed = applyOptimisticClose(orders, accountKey, raw);
        if (!closed)
            upsertOptimisticPosition(orders, accountKey, category, raw);
        const QVariantMap row = decorateRow(orders, accountKey, BybitRows::mapFuturesOrder(raw, category, false));
        const QString status = row.value(QStringLiteral("status")).toString().toUpper();
        if (BybitRows::isPositionAffectingOrderStatus(status) && !closed)
            fallback = true;
        if (BybitRows::isActiveOrderStatus(status)) {
            orders.wsUpsertOrderByAccount(OrderListKind::futuresOpenOrders, accountKey, row);
            continue;
        }
        orders.wsRemoveOrderByAccount(OrderListKind::futuresOpenOrders, accountKey, row);
        removeOpenOrderByFallback(orders, OrderListKind::futuresOpenOrders, accountKey, row);
        orders.wsUpsertOrderByAccount(OrderListKind::futuresOrderHistory, accountKey, row);
        orders.refresher().scheduleFuturesSnapshotRefresh(accountKey, true);
    }
    orders.wsSyncPositionsTpSl(accountKey, true);
    orders.refresher().scheduleFuturesOpenOrdersRefresh(accountKey);
    if (fallback)
        schedulePositionFallbackRefresh(accountKey);
}

void ByBitService::handleFuturesExecutions(const QString &accountKey, const QVariantMap &message)
{
    // Closing fills show in the order topic; an opening one needs the
    // position that Bybit may not push.
    for (const QVariantMap &execution : BybitRows::objectsOf(message.value(QStringLiteral("data")))) {
        if (BybitRows::toDouble(execution.value(QStringLiteral("closedSize"))) > 0)
            continue;
        schedulePositionFallbackRefresh(accountKey);
        return;
    }
}

bool ByBitService::applyOptimisticClose(OrderService &orders, const QString &accountKey, const QVariantMap &order)
{
    if (accountKey.isEmpty()
        || upperTrimmed(BybitRows::firstPresent(order, {QStringLiteral("orderStatus"), QStringLiteral("status")}))
               != QLatin1String("FILLED")
        || !closesPosition(order))
        return false;
    const QString symbol = upperTrimmed(order.value(QStringLiteral("symbol")));
    const double closedQty = std::abs(
        BybitRows::toDouble(BybitRows::firstPresent(order, {QStringLiteral("cumExecQty"), QStringLiteral("qty")})));
    const QString keySide = closedPositionKeySide(upperTrimmed(order.value(QStringLiteral("side"))),
                                                  BybitRows::toInt(order.value(QStringLiteral("positionIdx"))));
    if (symbol.isEmpty() || !(closedQty > 0) || keySide.isEmpty())
        return false;

    QList<QVariantMap> rows = orders.currentAccountOrders(OrderListKind::futuresPositions, accountKey);
    const QString wanted = symbol + QLatin1Char('|') + keySide;
    qsizetype target = -1;
    QList<qsizetype> sameSymbol;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (upperTrimmed(rows[i].value(QStringLiteral("symbol"))) != symbol)
            continue;
        sameSymbol.append(i);
        if (target < 0
            && BybitRows::positionKey(rows[i].value(QStringLiteral("positionSide")),
                                      rows[i].value(QStringLiteral("side")), symbol)
                   == wanted)
            target = i;
    }
    if (target < 0 && sameSymbol.size() == 1)
        target = sameSymbol.first();
    if (target < 0)
        return false;

    const double held = std::abs(BybitRows::toDouble(rows[target].value(QStringLiteral("qty"))));
    const double remaining = std::max(held - closedQty, 0.0);
    if (!(held > 0) || remaining <= kClosedRemainder) {
        rows.removeAt(target);
    } else {
        QVariantMap row = rows[target];
        row.insert(QStringLiteral("qty"), remaining);
        // Money fields shrink with the size; a loss is left as reported.
        for (const char *key : {"notional", "margin", "marginBalance", "maintMargin", "initialMargin", "unrealizedPnl"})
            if (const double value = BybitRows::toDouble(row.value(QLatin1String(key))); value > 0)
                row.insert(QLatin1String(key), value * remaining / held);
        rows[target] = row;
    }
    markPositionPush(orders, accountKey);
    orders.wsReplaceByAccount(OrderListKind::futuresPositions, accountKey, decorateRows(orders, accountKey, rows));
    return true;
}

void ByBitService::upsertOptimisticPosition(OrderService &orders, const QString &accountKey, const QString &category,
                                            const QVariantMap &order)
{
    if (accountKey.isEmpty())
        return;
    std::optional<QVariantMap> position = BybitRows::buildOptimisticPosition(order, category);
    if (!position)
        return;
    const QString key = BybitRows::positionKey(position->value(QStringLiteral("positionSide")),
                                               position->value(QStringLiteral("side")),
                                               position->value(QStringLiteral("symbol")));
    QList<QVariantMap> rows = orders.currentAccountOrders(OrderListKind::futuresPositions, accountKey);
    qsizetype found = -1;
    for (qsizetype i = 0; i < rows.size() && found < 0; ++i)
        if (BybitRows::positionKey(rows[i].value(QStringLiteral("positionSide")), rows[i].value(QStringLiteral("side")),
                                   rows[i].value(QStringLiteral("symbol")))
            == key)
            found = i;
    // An open position is never overwritten by an estimate.
    if (found >= 0 && BybitRows::toDouble(rows[found].value(QStringLiteral("qty"))) > 0)
        return;
    const QString symbol = position->value(QStringLiteral("symbol")).toString();
    orders.wsEnsurePositionKlineSubscribed(platformName(), symbol);
    double price = BybitRows::toDouble(
        BybitRows::firstPresent(order, {QStringLiteral("lastPriceOnCreated"), QStringLiteral("avgPrice"),
                                        QStringLiteral("price")}));
    if (const std::optional<double> close = orders.wsLastKlineClose(symbol); close && *close > 0)
        price = *close;
    if (price > 0)
        orders.wsApplyPriceToPosition(*position, price);
    orders.wsApplyEquityMarginRatio(*position, accountKey);
    if (found >= 0)
        rows[found] = *position;
    else
        rows.append(*position);
    markPositionPush(orders, accountKey);
    orders.wsReplaceByAccount(OrderListKind::futuresPositions, accountKey, decorateRows(orders, accountKey, rows));
}

void ByBitService::schedulePositionFallbackRefresh(const QString &accountKey)
{
    if (accountKey.isEmpty() || m_positionFallbackPending.contains(accountKey))
        return;
    m_positionFallbackPending.insert(accountKey);
    runDetached(runPositionFallbackRefresh(accountKey, Clock::current().nowMs()));
}

QCoro::Task<> ByBitService::runPositionFallbackRefresh(QString accountKey, qint64 startedAtMs)
{
    using std::chrono::milliseconds;
    const std::weak_ptr<OwnedSleeps> sleeps = m_positionFallbackSleeps;
    // Named: a braced list's array would not outlive the co_await below (clang).
    const std::array delays{milliseconds(80), milliseconds(260), milliseconds(800)};
    for (const milliseconds delay : delays) {
        if (!co_await OwnedSleeps::sleep(sleeps, delay))
            co_return;
        // A position push since the fill answers the question.
        if (m_lastPositionPushAt.value(accountKey) >= startedAtMs)
            break;
        if (OrderService *orders = ServiceLocator::instance().find<OrderService>())
            orders->refresher().scheduleFuturesPositionFastRefresh(accountKey, false);
    }
    m_positionFallbackPending.remove(accountKey);
}
