#pragma once

#include <QString>
#include <QStringList>

// The current account's raw order rows compared with their unified records,
// for diagnostics.
struct TradingSnapshotComparison {
    QString accountScope; // "" for all accounts
    int spotRaw = 0;
    int spotUnified = 0;
    int invalidSpot = 0;
    int futuresOrderRaw = 0;
    int futuresOrderUnified = 0;
    int invalidFuturesOrder = 0;
    int futuresPositionRaw = 0;
    int futuresPositionUnified = 0;
    int invalidFuturesPosition = 0;
    bool clean = true;
    QStringList issues;

    bool operator==(const TradingSnapshotComparison &) const = default;

    // "[TradingSnapshot][compare] scope=… spotRaw=… … clean=… issues=…".
    QString toDebugString() const;
};

// What the trading snapshot bridge needs of the trade-line model: one
// comparison of the current account's snapshot. Registered in the service
// locator by the trade-line model.
class TradingSnapshotGateway {
public:
    virtual ~TradingSnapshotGateway() = default;
    virtual TradingSnapshotComparison compareCurrentAccountSnapshot() const = 0;
};
