#pragma once

#include "chart/src/core/lumtra_trade_line.h"
#include "core/trading/trade_line_rule_support.h"
#include "core/trading/trading_snapshot_gateway.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

// What a chart asks trade lines for.
struct TradeLineQuery {
    QString symbol;              // as the chart holds it
    QString marketType;          // "FUTURES" (any case) or spot
    std::optional<QString> mode; // futures mode, e.g. "USDT" or "COIN"

    bool isFutures() const { return marketType.trimmed().toUpper() == QLatin1String("FUTURES"); }
};

// A query resolved to one account, a normalised symbol and mode.
struct TradeLineRuntimeContext {
    TradeLineQuery query;
    QString accountKey;
    QString symbol; // normalised pair
    QString mode;   // trimmed, upper-cased, "" when none

    bool isFutures() const { return query.isFutures(); }
    // None for an empty symbol or without an account.
    static std::optional<TradeLineRuntimeContext> resolve(const std::optional<QString> &accountKey,
                                                          const TradeLineQuery &query);
};

// A read-only view of one order or position row behind a trade line.
class TradeLineEntity {
public:
    static TradeLineEntity fromRaw(const QVariantMap &row) { return TradeLineEntity(row); }

    const QVariantMap &raw() const { return m_raw; }
    QVariantMap toMutableMap() const { return m_raw; }

    QString symbol() const;
    QString platform() const;
    QString accountKey() const;
    QString groupKey() const;
    QString orderId() const;
    QString clientOrderId() const;
    QString algoId() const;
    QString clientAlgoId() const;
    QString positionSide() const;
    QString orderPriceText() const;
    // The take-profit text prefers the order price, the stop-loss text the trigger.
    QString takeProfitPriceText() const;
    QString stopLossPriceText() const;

    bool operator==(const TradeLineEntity &) const = default;

private:
    explicit TradeLineEntity(QVariantMap raw) : m_raw(std::move(raw)) {}
    QString read(const QStringList &keys) const;

    QVariantMap m_raw;
};

// Lines keyed for de-duplication; a replaced entry keeps its place.
class TradeLineMap {
public:
    // Adds under "type|price(8 decimals)|sideTag|groupKey" unless present (first wins).
    void putLine(const LumtraTradeLinePtr &line, const QString &sideTag);
    // Rows whose exchange keys spot lines by group (TradingRowPolicy), with a
    // group key: one line per group and type ("slot:type|groupKey"), the
    // later replacing the earlier.
    void putSpotLine(const LumtraTradeLinePtr &line, const QVariantMap &row, const QString &sideTag);
    QList<LumtraTradeLinePtr> values() const;

private:
    void put(const QString &key, const LumtraTradeLinePtr &line, bool replace);

    QStringList m_keys;
    QHash<QString, LumtraTradeLinePtr> m_lines;
};

class TradeLineBuilder {
public:
    // Colours from the current chart settings; limit lines dashed, entry lines fixed.
    static LumtraTradeLinePtr buildLine(const QString &groupKey, const QString &label, LumtraTradeLineType type,
                                        double price);
    static QList<LumtraTradeLinePtr> build(const TradeLineRuntimeContext &context, const TradingSnapshot &snapshot);

private:
    static QList<LumtraTradeLinePtr> buildSpotLines(const TradeLineRuntimeContext &context,
                                                    const TradingSnapshot &snapshot);
    static QList<LumtraTradeLinePtr> buildFuturesLines(const TradeLineRuntimeContext &context,
                                                       const TradingSnapshot &snapshot);
};

class BuildTradeLinesUseCase {
public:
    explicit BuildTradeLinesUseCase(const TradingSnapshotGateway &gateway) : m_gateway(gateway) {}
    QList<LumtraTradeLinePtr> execute(const TradeLineQuery &query) const;
    // Equal in everything but opacity.
    static bool equals(const QList<LumtraTradeLinePtr> &a, const QList<LumtraTradeLinePtr> &b);

private:
    const TradingSnapshotGateway &m_gateway;
};

enum class TradeLineResolvedTargetKind { openOrder, position };

// The order or position a take-profit / stop-loss line acts on.
class TradeLineResolvedTarget {
public:
    static TradeLineResolvedTarget openOrder(TradeLineEntity entity)
    {
        return {TradeLineResolvedTargetKind::openOrder, std::move(entity)};
    }
    static TradeLineResolvedTarget position(TradeLineEntity entity)
    {
        return {TradeLineResolvedTargetKind::position, std::move(entity)};
    }

    TradeLineResolvedTargetKind kind() const { return m_kind; }
    const TradeLineEntity &entity() const { return m_entity; }
    QString debugType() const;
    QString platform() const { return m_entity.platform(); }
    QString accountKey() const { return m_entity.accountKey(); }
    QString orderId() const { return m_entity.orderId(); }
    QString clientOrderId() const { return m_entity.clientOrderId(); }
    QString takeProfitPriceText() const { return m_entity.takeProfitPriceText(); }
    QString stopLossPriceText() const { return m_entity.stopLossPriceText(); }
    QVariantMap toMutableRow() const { return m_entity.toMutableMap(); }

private:
    TradeLineResolvedTarget(TradeLineResolvedTargetKind kind, TradeLineEntity entity)
        : m_kind(kind), m_entity(std::move(entity))
    {
    }
    TradeLineResolvedTargetKind m_kind;
    TradeLineEntity m_entity;
};

// Finds the order or position row behind a chart line: an exact match
// first, then a ladder of looser matches (never for entry lines).
class TradeLineTargetResolver {
public:
    explicit TradeLineTargetResolver(const TradingSnapshotGateway &gateway) : m_gateway(gateway) {}

    std::optional<TradeLineEntity> resolveOpenOrder(const LumtraTradeLine &line, const TradeLineQuery &query) const;
    std::optional<TradeLineResolvedTarget> resolveTpSlTarget(const LumtraTradeLine &line,
                                                             const TradeLineQuery &query) const;

private:
    struct Lookup {
        TradeLineRuntimeContext runtime;
        TradingSnapshot snapshot;
    };
    std::optional<Lookup> prepare(const TradeLineQuery &query) const;
    std::optional<TradeLineEntity> resolveOpenOrderWithRuntime(const LumtraTradeLine &line, const Lookup &lookup) const;
    std::optional<TradeLineEntity> resolvePositionWithRuntime(const LumtraTradeLine &line, const Lookup &lookup) const;

    const TradingSnapshotGateway &m_gateway;
};

// The entry charts call: build lines, compare them, focus a group, and find
// the order or position behind a line.
class TradeLineFacade {
public:
    TradeLineFacade() = delete;

    static QList<LumtraTradeLinePtr> buildLines(const TradeLineQuery &query);
    static bool equalsLines(const QList<LumtraTradeLinePtr> &a, const QList<LumtraTradeLinePtr> &b)
    {
        return BuildTradeLinesUseCase::equals(a, b);
    }
    // The trimmed group key, else "type|label|price(8 decimals)".
    static QString resolveFocusGroupKey(const LumtraTradeLine &line);
    // Lines outside the focused group at 0.4 while more than one group shows.
    static QList<LumtraTradeLinePtr> applyFocusOpacity(const QList<LumtraTradeLinePtr> &lines,
                                                       const std::optional<QString> &focusKey);
    static std::optional<TradeLineEntity> resolveOpenOrder(const LumtraTradeLine &line, const TradeLineQuery &query);
    static std::optional<TradeLineResolvedTarget> resolveTpSlTarget(const LumtraTradeLine &line,
                                                                    const TradeLineQuery &query);
};
