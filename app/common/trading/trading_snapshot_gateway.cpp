#include "common/trading/trading_snapshot_gateway.h"

QString TradingSnapshotComparison::toDebugString() const
{
    const auto flag = [](bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); };
    return QStringLiteral("[TradingSnapshot][compare] scope=%1 spotRaw=%2 spotUnified=%3 invalidSpot=%4 "
                          "futuresOrderRaw=%5 futuresOrderUnified=%6 invalidFuturesOrder=%7 futuresPositionRaw=%8 "
                          "futuresPositionUnified=%9 invalidFuturesPosition=%10 clean=%11 issues=%12")
        .arg(accountScope.isEmpty() ? QStringLiteral("all-accounts") : accountScope)
        .arg(spotRaw)
        .arg(spotUnified)
        .arg(invalidSpot)
        .arg(futuresOrderRaw)
        .arg(futuresOrderUnified)
        .arg(invalidFuturesOrder)
        .arg(futuresPositionRaw)
        .arg(futuresPositionUnified)
        .arg(invalidFuturesPosition)
        .arg(flag(clean), issues.isEmpty() ? QStringLiteral("none") : issues.join(QStringLiteral(" | ")));
}
