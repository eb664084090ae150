#pragma once

#include "chart/src/core/lumtra_trade_line.h"
#include "core/trading/trade_line_model.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Whether a pending line's order was cancelled locally a moment ago.
class TradeLineOrderGateway {
public:
    virtual ~TradeLineOrderGateway() = default;
    virtual bool shouldSuppressPendingOverride(const LumtraTradeLine &line, const QString &mode, const QString &symbol,
                                               const QString &marketType) const = 0;
};

// Asks the registered order service (no service: never suppressed).
class OrderServiceTradeLineOrderGateway final : public TradeLineOrderGateway {
public:
    static OrderServiceTradeLineOrderGateway &instance();
    bool shouldSuppressPendingOverride(const LumtraTradeLine &line, const QString &mode, const QString &symbol,
                                       const QString &marketType) const override;
};

// One chart's lines as the user left them after a drag or removal, laid over
// every rebuild until the order lists catch up, 12 s pass, or the order is
// found cancelled. Time comes from Clock::current().
class TradeLinePendingOverrideStore {
public:
    static constexpr qint64 kTtlMs = 12000;

    explicit TradeLinePendingOverrideStore(QString tag, const TradeLineOrderGateway *orderGateway = nullptr);

    // Entry lines are never overridden; keyed by the previous line when given.
    void remember(const LumtraTradeLinePtr &previousLine, const LumtraTradeLinePtr &nextLine);
    void clear(const LumtraTradeLine &line);
    // The lines to show; the same list when nothing is pending.
    QList<LumtraTradeLinePtr> apply(const QList<LumtraTradeLinePtr> &lines, const TradeLineQuery &query);
    // Points the overrides of a spot order's TP/SL lines at new prices (0 hides the line).
    void syncPendingSpotOpenOrderTradeLineOverrides(const QList<LumtraTradeLinePtr> &lines, const TradeLineQuery &query,
                                                    const TradeLineEntity &row, std::optional<double> stopLossPrice,
                                                    std::optional<double> takeProfitPrice);
    void dispose();

    // "LumtraTradeLineType.x|" and the trimmed group key, else the trimmed label.
    static QString overrideKey(const LumtraTradeLine &line);
    bool isEmpty() const { return m_keys.isEmpty(); }

private:
    void pruneExpired();
    void remove(const QString &key);
    void syncType(const QList<LumtraTradeLinePtr> &lines, const TradeLineQuery &query, const TradeLineEntity &row,
                  LumtraTradeLineType type, double price);
    static bool isSameSpotOpenOrderTradeLineTarget(const TradeLineEntity &order, const TradeLineEntity &row);

    QString m_tag;
    const TradeLineOrderGateway &m_orderGateway;
    QStringList m_keys; // insertion order
    QHash<QString, LumtraTradeLinePtr> m_overrides;
    QHash<QString, qint64> m_expiresAt;
};
