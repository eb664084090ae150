// Swap side of OkxService: positions and their history, plain and algo
// orders with their history, and the account-stream events of both markets'
// dispatch (the spot handler lives in order_spot.cpp).
#include "exchanges/okx/okx_service.h"

#include "core/exchange_kit/row_readers.h"
#include "core/orders/service/order_service.h"
#include "core/storage/config_service.h"
#include "exchanges/okx/orders/okx_order_format.h"
#include "exchanges/okx/orders/okx_rows.h"
#include "framework/app_error.h"
#include "framework/async.h"
#include "framework/debug_printer.h"

#include <QHash>
#include <QJsonDocument>
#include <QSet>

#include <cmath>

using OkxRows::first;
using OkxRows::integer;
using OkxRows::number;
using OkxRows::text;

namespace {

struct AlgoPlan {
    QString path;
    QStringList kinds;
    QStringList states; // empty: no "state" parameter
};

QString jsonText(const QList<QVariantMap> &rows)
{
    QVariantList list;
    for (const QVariantMap &row : rows)
        list << row;
    return QString::fromUtf8(QJsonDocument::fromVariant(list).toJson(QJsonDocument::Compact));
}

// The contract of each record's instrument, looked up once per instrument.
class ContractBook {
public:
    const OkxRows::Contract &of(const QVariantMap &record)
    {
        const QString instId = text(record, {QStringLiteral("instId"), QStringLiteral("symbol")}).trimmed();
        const auto found = m_contracts.constFind(instId);
        if (found != m_contracts.constEnd())
            return *found;
        return *m_contracts.insert(instId, OkxService::contractOf(instId));
    }

private:
    QHash<QString, OkxRows::Contract> m_contracts;
};

} // namespace

OkxRows::Contract OkxService::contractOf(const QString &instId)
{
    OkxRows::Contract contract;
    const ConfigService *config = ServiceLocator::instance().find<ConfigService>();
    // Only swaps and futures count in contracts ("BTC-USDT-SWAP", "BTC-USD-250328").
    if (!config || instId.count(QLatin1Char('-')) < 2)
        return contract;
    std::optional<QVariantMap> row;
    for (const QString &candidate : ConfigService::buildSymbolLookupCandidates(instId))
        if ((row = config->findSymbolCatalogItem(true, QStringLiteral("OKX"), candidate)))
            break;
    if (!row) {
        debugPrint(QStringLiteral("[OKX] no contract value in the catalog: ") + instId);
        return contract;
    }
    const QVariantMap extra = ConfigService::parseSymbolExtra(row->value(QStringLiteral("extra")));
    const auto field = [&](const char *key) {
        const QVariant value = RowReaders::isMissing(extra.value(QLatin1String(key))) ? row->value(QLatin1String(key))
                                                                                      : extra.value(QLatin1String(key));
        return value.typeId() == QMetaType::Double ? OkxRows::decimalText(value.toDouble())
                                                   : RowReaders::trimmed(value);
    };
    const QString ctVal = field("ctVal");
    if (!(OkxRows::toDouble(ctVal) > 0))
        return contract;
    contract.ctVal = ctVal;
    if (const QString ctMult = field("ctMult"); OkxRows::toDouble(ctMult) > 0)
        contract.ctMult = ctMult;
    const QString valueCcy = field("ctValCcy").toUpper();
    const QString base = instId.section(QLatin1Char('-'), 0, 0).toUpper();
    const QString quote = instId.section(QLatin1Char('-'), 1, 1).toUpper();
    contract.inverse = !valueCcy.isEmpty() && valueCcy != base && valueCcy == quote;
    return contract;
}

QCoro::Task<QList<QVariantMap>> OkxService::fetchFuturesPositions(ApiCredentials credentials)
{
    const QList<QVariantMap> records = co_await fetchList(credentials, QStringLiteral("/api/v5/account/positions"),
                                                          {{QStringLiteral("instType"), QStringLiteral("SWAP")}},
                                                          QStringLiteral("OKX fetch positions error: "));
    QList<QVariantMap> rows;
    ContractBook contracts;
    for (const QVariantMap &record : records) {
        QVariantMap row = mapFuturesPosition(record, std::nullopt, contracts.of(record));
        if (row.value(QStringLiteral("contracts")).toDouble() != 0.0) // a flat position is no row
            rows << row;
    }
    co_return rows;
}

QCoro::Task<std::optional<double>> OkxService::fetchFuturesSymbolLeverage(ApiCredentials credentials, QString symbol,
                                                                          QString)
{
    const QString instId = OkxOrderFormat::resolveInstId(symbol, true);
    if (instId.isEmpty())
        co_return std::nullopt;
    try {
        // The window places cross-margin orders, so the cross setting is the one they get.
        const QList<QVariantMap> records = co_await fetchList(credentials,
                                                              QStringLiteral("/api/v5/account/leverage-info"),
                                                              {{QStringLiteral("instId"), instId},
                                                               {QStringLiteral("mgnMode"), QStringLiteral("cross")}},
                                                              QStringLiteral("OKX fetch leverage error: "));
        for (const QVariantMap &record : records)
            if (const double lever = number(record, {QStringLiteral("lever")}); lever >= 1)
                co_return lever;
    } catch (...) {
    }
    co_return std::nullopt;
}

QCoro::Task<QList<QVariantMap>> OkxService::fetchFuturesPositionHistory(ApiCredentials credentials)
{
    const QList<QVariantMap> records = co_await fetchList(credentials,
                                                          QStringLiteral("/api/v5/account/positions-history"),
                                                          {{QStringLiteral("instType"), QStringLiteral("SWAP")},
                                                           {QStringLiteral("limit"), QStringLiteral("100")}},
                                                          QStringLiteral("OKX fetch position history error: "));
    QList<QVariantMap> rows;
    ContractBook contracts;
    for (const QVariantMap &record : records)
        rows << mapFuturesPositionHistory(record, contracts.of(record));
    co_return rows;
}

// ---- Orders ----------------------------------------------------------------

QCoro::Task<> OkxService::appendAlgoOrders(ApiCredentials credentials, bool history, QList<QVariantMap> &rows)
{
    const AlgoPlan plan = history ? AlgoPlan{QStringLiteral("/api/v5/trade/orders-algo-history"),
                                             {QStringLiteral("trigger"), QStringLiteral("conditional,oco")},
                                             {QStringLiteral("effective"), QStringLiteral("canceled"),
                                              QStringLiteral("order_failed")}}
                                  : AlgoPlan{QStringLiteral("/api/v5/trade/orders-algo-pending"),
                                             {QStringLiteral("conditional"), QStringLiteral("trigger"),
                                              QStringLiteral("oco"), QStringLiteral("move_order_stop")},
                                             {}};
    const QStringList states = plan.states.isEmpty() ? QStringList{QString()} : plan.states;
    ContractBook contracts;
    for (const QString &kind : plan.kinds) {
        for (const QString &state : states) {
            OkxQuery query{{QStringLiteral("instType"), QStringLiteral("SWAP")},
                           {QStringLiteral("ordType"), kind},
                           {QStringLiteral("limit"), QStringLiteral("100")}};
            if (!state.isEmpty())
                query.append({QStringLiteral("state"), state});
            const QString failure = QStringLiteral("OKX %1 error(ordType=%2%3): ")
                                        .arg(history ? QStringLiteral("fetch algo history")
                                                     : QStringLiteral("fetch algo orders"),
                                             kind, state.isEmpty() ? QString() : QStringLiteral(",state=") + state);
            const QList<QVariantMap> records = co_await fetchList(credentials, plan.path, query, failure);
            if (!history)
                debugPrint(
                    QStringLiteral("[OKX][REST][open-orders][orders-algo-pending][data] ordType=%1 count=%2 data=%3")
                        .arg(kind)
                        .arg(records.size())
                        .arg(jsonText(records)));
            for (const QVariantMap &record : records) {
                QVariantMap row = mapFuturesOrder(record, {true, true, history}, contracts.of(record));
                if (history)
                    row.insert(QStringLiteral("okxHistoryTypeTab"), kind == QLatin1String("trigger") ? 2 : 1);
                else if (const std::optional<int> tab = openOrderTypeTab(kind))
                    row.insert(QStringLiteral("okxOpenOrderTypeTab"), *tab);
                const auto same = std::find_if(rows.begin(), rows.end(), [&row](const QVariantMap &listed) {
                    return isSameFetchedAlgoOrder(listed, row);
                });
                if (same == rows.end()) {
                    rows << row;
                    continue;
                }
                QVariantMap merged = *same;
                const bool finished = !isActiveOrderStatus(merged.value(QStringLiteral("status")).toString());
                const QVariant finalStatus = merged.value(QStringLiteral("status"));
                const QVariant finalLabel = merged.value(QStringLiteral("statusLabel"));
                merged.insert(row);
                // A triggered algo record never reopens the finished order it belongs to.
                if (finished && isActiveOrderStatus(row.value(QStringLiteral("status")).toString())) {
                    merged.insert(QStringLiteral("status"), finalStatus);
                    merged.insert(QStringLiteral("statusLabel"), finalLabel);
                }
                *same = merged;
            }
        }
    }
}

QCoro::Task<QList<QVariantMap>> OkxService::fetchFuturesOpenOrders(ApiCredentials credentials)
{
    const QList<QVariantMap> records = co_await fetchList(credentials, QStringLiteral("/api/v5/trade/orders-pending"),
                                                          {{QStringLiteral("instType"), QStringLiteral("SWAP")},
                                                           {QStringLiteral("limit"), QStringLiteral("100")}},
                                                          QStringLiteral("OKX fetch open orders error: "));
    debugPrint(QStringLiteral("[OKX][REST][open-orders][orders-pending][data] count=%1 data=%2")
                   .arg(records.size())
                   .arg(jsonText(records)));
    QList<QVariantMap> rows;
    ContractBook contracts;
    for (const QVariantMap &record : records)
        rows << mapFuturesOrder(record, {}, contracts.of(record));
    co_await appendAlgoOrders(credentials, false, rows);
    co_return rows;
}

QCoro::Task<QList<QVariantMap>> OkxService::fetchFuturesOrderHistory(ApiCredentials credentials)
{
    const QList<QVariantMap> records = co_await fetchList(credentials, QStringLiteral("/api/v5/trade/orders-history"),
                                                          {{QStringLiteral("instType"), QStringLiteral("SWAP")},
                                                           {QStringLiteral("limit"), QStringLiteral("100")}},
                                                          QStringLiteral(
                                                              "OKX fetch order history error(instType=SWAP): "));
    QList<QVariantMap> rows;
    ContractBook contracts;
    for (const QVariantMap &record : records) {
        QVariantMap row = mapFuturesOrder(record, {false, false, true}, contracts.of(record));
        row.insert(QStringLiteral("okxHistoryTypeTab"), 0);
        rows << row;
    }
    co_await appendAlgoOrders(credentials, true, rows);
    co_return historyRows(rows, isActiveOrderStatus);
}

// ---- Account-stream events -------------------------------------------------

void OkxService::handleUserWsEvent(const QString &accountKey, const QVariant &message, bool futures)
{
    const QVariant decoded = decodeWsPayload(message);
    if (decoded.typeId() != QMetaType::QVariantMap)
        return;
    const QVariantMap frame = decoded.toMap();
    const QString channel = RowReaders::text(
        frame.value(QStringLiteral("arg")).toMap().value(QStringLiteral("channel")));
    if (channel.isEmpty())
        return;
    OrderService *orders = ServiceLocator::instance().find<OrderService>();
    if (!orders)
        return;
    const QList<QVariantMap> data = OkxRows::objectsOf(frame.value(QStringLiteral("data")));
    if (!futures) {
        handleSpotUserWsEvent(accountKey, channel, data, *orders);
        return;
    }
    if (channel == QLatin1String("balance_and_position")) {
        QList<QVariantMap> positions;
        for (const QVariantMap &item : data)
            positions << OkxRows::objectsOf(item.value(QStringLiteral("posData")));
        if (!positions.isEmpty())
            applyFuturesPositionsUpdate(accountKey, *orders, positions);
        return;
    }
    if (channel == QLatin1String("positions") && frame.contains(QStringLiteral("data")) && data.isEmpty()) {
        // An empty snapshot: the account holds no position.
        orders->wsReplaceByAccount(OrderListKind::futuresPositions, accountKey, {});
        orders->wsSyncPositionsTpSl(accountKey, true);
        return;
    }
    if (data.isEmpty())
        return;
    if (channel == QLatin1String("orders") || channel == QLatin1String("orders-algo"))
        applyFuturesOrdersUpdate(accountKey, *orders, data, channel == QLatin1String("orders-algo"));
    else if (channel == QLatin1String("positions")) {
        // Each instrument's leverage, also of a position just emptied: the order window shows it at once.
        for (const QVariantMap &item : data)
            if (const QString instrument = RowReaders::text(item.value(QStringLiteral("instId")));
                !instrument.isEmpty() && item.contains(QStringLiteral("lever")))
                orders->reportSymbolLeverage(
                    {accountKey, instrument, RowReaders::toDouble(item.value(QStringLiteral("lever")))});
        applyFuturesPositionsUpdate(accountKey, *orders, data);
    }
}

void OkxService::applyFuturesOrdersUpdate(const QString &accountKey, OrderService &orders,
                                          const QList<QVariantMap> &items, bool algoChannel)
{
    const QString label = orders.wsResolveAccountLabel(accountKey);
    ContractBook contracts;
    for (const QVariantMap &item : items) {
        const QVariantMap row = orders
                                    .wsDecorateOrders({mapFuturesOrder(item, {algoChannel, algoChannel, false},
                                                                       contracts.of(item))},
                                                      accountKey, label, platformName())
                                    .first();
        if (isActiveOrderStatus(row.value(QStringLiteral("status")).toString())) {
            orders.wsUpsertOrderByAccount(OrderListKind::futuresOpenOrders, accountKey, row);
        } else {
            orders.wsRemoveOrderByAccount(OrderListKind::futuresOpenOrders, accountKey, row);
            orders.wsUpsertOrderByAccount(OrderListKind::futuresOrderHistory, accountKey, row);
        }
    }
    orders.wsSyncPositionsTpSl(accountKey, true);
}

void OkxService::applyFuturesPositionsUpdate(const QString &accountKey, OrderService &orders,
                                             const QList<QVariantMap> &rows)
{
    // The account's rows by position key, in list order (a later duplicate
    // replaces the earlier one in its place). Rows whose key cannot be formed
    // are kept as they are.
    QList<std::pair<QString, QVariantMap>> merged;
    QList<QVariantMap> unkeyed;
    const auto indexOf = [&merged](const QString &key) {
        for (qsizetype i = 0; i < merged.size(); ++i)
            if (merged[i].first == key)
                return i;
        return qsizetype(-1);
    };
    for (const QVariantMap &row : orders.currentAccountOrders(OrderListKind::futuresPositions, accountKey)) {
        const QString key = resolvePositionKey(RowReaders::text(row.value(QStringLiteral("positionSide"))),
                                               RowReaders::text(row.value(QStringLiteral("side"))),
                                               RowReaders::text(row.value(QStringLiteral("symbol"))));
        if (key.isEmpty()) {
            unkeyed << row;
            continue;
        }
        const qsizetype at = indexOf(key);
        if (at >= 0)
            merged[at].second = row;
        else
            merged.append({key, row});
    }
    const QList<std::pair<QString, QVariantMap>> previous = merged;
    const auto previousRow = [&previous](const QString &key) -> std::optional<QVariantMap> {
        for (const auto &[k, row] : previous)
            if (k == key)
                return row;
        return std::nullopt;
    };

    ContractBook contracts;
    for (const QVariantMap &incoming : rows) {
        const QString symbol = text(incoming, {QStringLiteral("instId"), QStringLiteral("symbol")});
        const QString posSide = RowReaders::text(incoming.value(QStringLiteral("posSide")));
        const double size = number(incoming, {QStringLiteral("pos"), QStringLiteral("size"), QStringLiteral("qty")});
        const QString side = resolveSideFromPos(posSide, RowReaders::text(incoming.value(QStringLiteral("side"))),
                                                size);
        const QString positionSide = resolvePositionSide(posSide, side);
        const QString key = resolvePositionKey(positionSide, side, symbol);
        const QVariantMap mapped = mapFuturesPosition(incoming, previousRow(key), contracts.of(incoming));
        if (mapped.value(QStringLiteral("contracts")).toDouble() != 0.0) {
            const qsizetype at = indexOf(key);
            if (at >= 0)
                merged[at].second = mapped;
            else
                merged.append({key, mapped});
            continue;
        }
        // Closed: drop the symbol's rows of that side (all of them in net mode).
        const QString upperSymbol = symbol.toUpper();
        const QString p = positionSide.toUpper();
        const QString s = side.toUpper();
        merged.removeIf([&](const std::pair<QString, QVariantMap> &entry) {
            const QString entryKey = entry.first.toUpper();
            if (upperSymbol.isEmpty()
                || (entryKey != upperSymbol && !entryKey.startsWith(upperSymbol + QStringLiteral("::"))))
                return false;
            if (p.isEmpty() && s.isEmpty())
                return true;
            return (!p.isEmpty() && RowReaders::upper(entry.second.value(QStringLiteral("positionSide"))) == p)
                   || (!s.isEmpty() && RowReaders::upper(entry.second.value(QStringLiteral("side"))) == s)
                   || entryKey == key.toUpper();
        });
    }
    QList<QVariantMap> result;
    for (const auto &[key, row] : merged)
        result << row;
    result << unkeyed;
    orders.wsReplaceByAccount(OrderListKind::futuresPositions, accountKey,
                              orders.wsDecorateOrders(result, accountKey, orders.wsResolveAccountLabel(accountKey),
                                                      platformName()));
    orders.wsSyncPositionsTpSl(accountKey, true);
}
