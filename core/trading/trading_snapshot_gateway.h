#pragma once

#include "core/orders/contract/order_enums.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

// A frozen copy of one order row with getters over the common fields. The
// copy is shallow: later changes of the order service's row do not show
// through, nested maps and lists are shared.
class UnifiedTradeRecord {
public:
    const QVariantMap &raw() const { return m_raw; }
    QString accountKey() const;
    QString platform() const; // upper-cased
    QString symbol() const;   // "rawSymbol", else "symbol", as a normalised pair
    QString groupKey() const;
    QString positionSide() const; // upper-cased
    QString debugDescribeIdentity() const;

    bool operator==(const UnifiedTradeRecord &) const = default;

    // The first of the keys whose value, as trimmed text, is not empty; "".
    QString readString(const QStringList &keys) const;

protected:
    explicit UnifiedTradeRecord(QVariantMap raw) : m_raw(std::move(raw)) {}

private:
    QVariantMap m_raw;
};

class UnifiedOrder : public UnifiedTradeRecord {
public:
    static UnifiedOrder fromRaw(const QVariantMap &row, OrderMarketType marketType);

    OrderMarketType marketType() const { return m_marketType; }
    QString orderId() const;       // "orderId", else "ordId"
    QString clientOrderId() const; // "clientOrderId", else "clOrdId"
    QString debugDescribeIdentity() const;

    bool operator==(const UnifiedOrder &) const = default;

private:
    UnifiedOrder(QVariantMap raw, OrderMarketType marketType)
        : UnifiedTradeRecord(std::move(raw)), m_marketType(marketType)
    {
    }
    OrderMarketType m_marketType;
};

class UnifiedPosition : public UnifiedTradeRecord {
public:
    static UnifiedPosition fromRaw(const QVariantMap &row) { return UnifiedPosition(row); }
    QString debugDescribeIdentity() const;

    bool operator==(const UnifiedPosition &) const = default;

private:
    explicit UnifiedPosition(QVariantMap raw) : UnifiedTradeRecord(std::move(raw)) {}
};

// The open orders and positions of one account at one moment. Immutable.
struct TradingSnapshot {
    QList<UnifiedOrder> spotOpenOrders;
    QList<UnifiedOrder> futuresOpenOrders;
    QList<UnifiedPosition> futuresPositions;

    static TradingSnapshot empty() { return {}; }
    bool operator==(const TradingSnapshot &) const = default;
};

// The raw rows of one account compared with their unified snapshot, for
// diagnostics.
struct TradingSnapshotComparison {
    std::optional<QString> accountKey; // none or blank: all accounts
    TradingSnapshot snapshot;
    qint64 spotRawCount = 0;
    qint64 futuresOrderRawCount = 0;
    qint64 futuresPositionRawCount = 0;
    qint64 invalidSpotCount = 0;
    qint64 invalidFuturesOrderCount = 0;
    qint64 invalidFuturesPositionCount = 0;
    QStringList issues; // the first invalid records, at most 6

    bool hasCountMismatch() const;
    bool isClean() const;
    bool operator==(const TradingSnapshotComparison &) const = default;

    // "[TradingSnapshot][compare] scope=… spotRaw=… … clean=… issues=…".
    QString toDebugString() const;
};

// A read-only view of the live open orders and positions by account. The
// trading snapshot bridge finds one in the service locator, else it uses
// OrderServiceTradingSnapshotGateway::instance().
class TradingSnapshotGateway {
public:
    virtual ~TradingSnapshotGateway() = default;

    virtual QList<UnifiedOrder> spotOpenOrders() const = 0;
    virtual QList<UnifiedOrder> futuresOpenOrders() const = 0;
    virtual QList<UnifiedPosition> futuresPositions() const = 0;
    virtual std::optional<QString> resolveCurrentAccountKey() const = 0;
    virtual TradingSnapshotComparison compareCurrentAccountSnapshot() const = 0;

    // The three lists of the account; a blank key or none gives all accounts.
    // Keys are compared as account identities ("id:7" and "<platform>:id:7"
    // are one account).
    TradingSnapshot buildSnapshot(const std::optional<QString> &accountKey) const;
    // The current account's snapshot; empty without a current account.
    TradingSnapshot buildCurrentAccountSnapshot() const;
    // The account whose rows a chart's trade lines show: the current account
    // only, so lines never act on an account the user did not choose.
    std::optional<QString> resolveTradeLineAccountKey() const { return resolveCurrentAccountKey(); }
};

// The gateway over the order service's lists (found through the service
// locator on every call; nothing is held between calls).
class OrderServiceTradingSnapshotGateway final : public TradingSnapshotGateway {
public:
    static OrderServiceTradingSnapshotGateway &instance();

    QList<UnifiedOrder> spotOpenOrders() const override;
    QList<UnifiedOrder> futuresOpenOrders() const override;
    QList<UnifiedPosition> futuresPositions() const override;
    // The account cache's current account, else the first account whose
    // "status" is 1; none without one.
    std::optional<QString> resolveCurrentAccountKey() const override;
    TradingSnapshotComparison compareSnapshot(const std::optional<QString> &accountKey) const;
    TradingSnapshotComparison compareCurrentAccountSnapshot() const override
    {
        return compareSnapshot(resolveCurrentAccountKey());
    }
};
