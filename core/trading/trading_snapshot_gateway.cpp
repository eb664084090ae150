#include "core/trading/trading_snapshot_gateway.h"

#include "core/accounts/account_key_utils.h"
#include "core/exchange_kit/row_readers.h"
#include "core/orders/service/account_cache.h"
#include "core/orders/service/order_service.h"
#include "core/trading/trade_line_rule_support.h"
#include "framework/service_locator.h"

namespace {

constexpr int kMaxIssues = 6;

const QList<QVariantMap> noRows;

const QList<QVariantMap> &rowsOf(RxList<QVariantMap> OrderService::*list)
{
    const OrderService *service = ServiceLocator::instance().find<OrderService>();
    return service ? (service->*list).value() : noRows;
}

QString trimmedKey(const std::optional<QString> &key)
{
    return key ? key->trimmed() : QString();
}

// Whether a row of `rowPlatform` with `rowKey` belongs to the account `key`
// (already trimmed, not empty).
bool belongsTo(const QString &rowKey, const QString &rowPlatform, const QString &key)
{
    return AccountKeyUtils::keysReferToSameAccount(rowKey, key, rowPlatform);
}

template <typename Record>
QList<Record> filterByAccount(const QList<Record> &records, const std::optional<QString> &accountKey)
{
    const QString key = trimmedKey(accountKey);
    if (key.isEmpty())
        return records;
    QList<Record> result;
    for (const Record &record : records) {
        if (belongsTo(record.accountKey(), record.platform(), key))
            result.append(record);
    }
    return result;
}

qint64 countRawRows(const QList<QVariantMap> &rows, const QString &key)
{
    if (key.isEmpty())
        return rows.size();
    qint64 count = 0;
    for (const QVariantMap &row : rows) {
        if (belongsTo(RowReaders::trimmed(row.value(QStringLiteral("accountKey"))),
                      RowReaders::trimmed(row.value(QStringLiteral("platform"))), key))
            ++count;
    }
    return count;
}

template <typename Record>
qint64 countInvalidRecords(const QList<Record> &records, const QString &kind, QStringList &issues)
{
    qint64 invalid = 0;
    for (const Record &record : records) {
        if (!record.accountKey().isEmpty() && !record.platform().isEmpty() && !record.symbol().isEmpty())
            continue;
        ++invalid;
        if (issues.size() < kMaxIssues)
            issues.append(kind + QLatin1Char(':') + record.debugDescribeIdentity());
    }
    return invalid;
}

int readStatus(const QVariant &value)
{
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float)
        return static_cast<int>(value.toDouble());
    bool ok = false;
    const int status = RowReaders::trimmed(value).toInt(&ok);
    return ok ? status : 0;
}

} // namespace

QString UnifiedTradeRecord::readString(const QStringList &keys) const
{
    for (const QString &key : keys) {
        const QString text = RowReaders::trimmed(m_raw.value(key));
        if (!text.isEmpty())
            return text;
    }
    return {};
}

QString UnifiedTradeRecord::accountKey() const
{
    return readString({QStringLiteral("accountKey")});
}

QString UnifiedTradeRecord::platform() const
{
    return readString({QStringLiteral("platform")}).toUpper();
}

QString UnifiedTradeRecord::symbol() const
{
    return RowReaders::normalizeSymbolPair(readString({QStringLiteral("rawSymbol"), QStringLiteral("symbol")}));
}

QString UnifiedTradeRecord::groupKey() const
{
    return readString({QStringLiteral("groupKey")});
}

QString UnifiedTradeRecord::positionSide() const
{
    return readString({QStringLiteral("positionSide")}).toUpper();
}

QString UnifiedTradeRecord::debugDescribeIdentity() const
{
    return QStringLiteral("platform=%1 accountKey=%2 symbol=%3").arg(platform(), accountKey(), symbol());
}

UnifiedOrder UnifiedOrder::fromRaw(const QVariantMap &row, OrderMarketType marketType)
{
    return UnifiedOrder(row, marketType);
}

QString UnifiedOrder::orderId() const
{
    return readString({QStringLiteral("orderId"), QStringLiteral("ordId")});
}

QString UnifiedOrder::clientOrderId() const
{
    return readString({QStringLiteral("clientOrderId"), QStringLiteral("clOrdId")});
}

QString UnifiedOrder::debugDescribeIdentity() const
{
    return UnifiedTradeRecord::debugDescribeIdentity()
           + QStringLiteral(" marketType=%1 orderId=%2 clientOrderId=%3 groupKey=%4")
                 .arg(enumName(marketType()), orderId(), clientOrderId(), groupKey());
}

QString UnifiedPosition::debugDescribeIdentity() const
{
    return UnifiedTradeRecord::debugDescribeIdentity()
           + QStringLiteral(" marketType=futures positionSide=%1 groupKey=%2").arg(positionSide(), groupKey());
}

bool TradingSnapshotComparison::hasCountMismatch() const
{
    return spotRawCount != snapshot.spotOpenOrders.size() || futuresOrderRawCount != snapshot.futuresOpenOrders.size()
           || futuresPositionRawCount != snapshot.futuresPositions.size();
}

bool TradingSnapshotComparison::isClean() const
{
    return !hasCountMismatch() && invalidSpotCount == 0 && invalidFuturesOrderCount == 0
           && invalidFuturesPositionCount == 0;
}

QString TradingSnapshotComparison::toDebugString() const
{
    const QString scope = trimmedKey(accountKey);
    return QStringLiteral("[TradingSnapshot][compare] scope=%1 spotRaw=%2 spotUnified=%3 invalidSpot=%4 "
                          "futuresOrderRaw=%5 futuresOrderUnified=%6 invalidFuturesOrder=%7 futuresPositionRaw=%8 "
                          "futuresPositionUnified=%9 invalidFuturesPosition=%10 clean=%11 issues=%12")
        .arg(scope.isEmpty() ? QStringLiteral("all-accounts") : scope)
        .arg(spotRawCount)
        .arg(snapshot.spotOpenOrders.size())
        .arg(invalidSpotCount)
        .arg(futuresOrderRawCount)
        .arg(snapshot.futuresOpenOrders.size())
        .arg(invalidFuturesOrderCount)
        .arg(futuresPositionRawCount)
        .arg(snapshot.futuresPositions.size())
        .arg(invalidFuturesPositionCount)
        .arg(isClean() ? QStringLiteral("true") : QStringLiteral("false"),
             issues.isEmpty() ? QStringLiteral("none") : issues.join(QStringLiteral(" | ")));
}

TradingSnapshot TradingSnapshotGateway::buildSnapshot(const std::optional<QString> &accountKey) const
{
    return {filterByAccount(spotOpenOrders(), accountKey), filterByAccount(futuresOpenOrders(), accountKey),
            filterByAccount(futuresPositions(), accountKey)};
}

TradingSnapshot TradingSnapshotGateway::buildCurrentAccountSnapshot() const
{
    const std::optional<QString> key = resolveCurrentAccountKey();
    // Never falls back to all accounts.
    if (trimmedKey(key).isEmpty())
        return TradingSnapshot::empty();
    return buildSnapshot(key);
}

OrderServiceTradingSnapshotGateway &OrderServiceTradingSnapshotGateway::instance()
{
    static OrderServiceTradingSnapshotGateway gateway;
    return gateway;
}

QList<UnifiedOrder> OrderServiceTradingSnapshotGateway::spotOpenOrders() const
{
    QList<UnifiedOrder> result;
    for (const QVariantMap &row : rowsOf(&OrderService::spotOpenOrders))
        result.append(UnifiedOrder::fromRaw(row, OrderMarketType::spot));
    return result;
}

QList<UnifiedOrder> OrderServiceTradingSnapshotGateway::futuresOpenOrders() const
{
    QList<UnifiedOrder> result;
    for (const QVariantMap &row : rowsOf(&OrderService::futuresOpenOrders))
        result.append(UnifiedOrder::fromRaw(row, OrderMarketType::futures));
    return result;
}

QList<UnifiedPosition> OrderServiceTradingSnapshotGateway::futuresPositions() const
{
    QList<UnifiedPosition> result;
    for (const QVariantMap &row : rowsOf(&OrderService::futuresPositions))
        result.append(UnifiedPosition::fromRaw(row));
    return result;
}

std::optional<QString> OrderServiceTradingSnapshotGateway::resolveCurrentAccountKey() const
{
    const AccountCache *cache = ServiceLocator::instance().find<AccountCache>();
    if (!cache)
        return std::nullopt;
    std::optional<QVariantMap> account = cache->currentLoggedInAccount();
    if (!account) {
        for (const QVariantMap &candidate : cache->apiAccounts().value()) {
            if (readStatus(candidate.value(QStringLiteral("status"))) == 1) {
                account = candidate;
                break;
            }
        }
    }
    if (!account)
        return std::nullopt;
    const QString key = TradeLineRuleSupport::resolveAccountKey(*account);
    return key.isEmpty() ? std::nullopt : std::optional<QString>(key);
}

TradingSnapshotComparison OrderServiceTradingSnapshotGateway::compareSnapshot(
    const std::optional<QString> &accountKey) const
{
    const QString key = trimmedKey(accountKey);
    TradingSnapshotComparison comparison;
    comparison.accountKey = accountKey;
    comparison.snapshot = buildSnapshot(accountKey);
    comparison.spotRawCount = countRawRows(rowsOf(&OrderService::spotOpenOrders), key);
    comparison.futuresOrderRawCount = countRawRows(rowsOf(&OrderService::futuresOpenOrders), key);
    comparison.futuresPositionRawCount = countRawRows(rowsOf(&OrderService::futuresPositions), key);
    comparison.invalidSpotCount = countInvalidRecords(comparison.snapshot.spotOpenOrders,
                                                      QStringLiteral("spot-open-order"), comparison.issues);
    comparison.invalidFuturesOrderCount = countInvalidRecords(comparison.snapshot.futuresOpenOrders,
                                                              QStringLiteral("futures-open-order"), comparison.issues);
    comparison.invalidFuturesPositionCount = countInvalidRecords(comparison.snapshot.futuresPositions,
                                                                 QStringLiteral("futures-position"), comparison.issues);
    return comparison;
}
