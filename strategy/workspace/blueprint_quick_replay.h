#pragma once

#include "strategy/workspace/blueprint_resource_bindings.h"

#include <QDate>
#include <QString>

// A replay launched in one step from a blueprint list: the date range comes
// from the replay interval (short intervals a few days back, long ones a
// year), the symbol from the blueprint's last replay.
namespace BlueprintQuickReplay {

struct IntervalDateRule {
    int daysBack = 0;
    int monthsBack = 0;
    bool operator==(const IntervalDateRule &) const = default;
};
// The interval is trimmed and compared case-sensitively; unknown ones take a month.
IntervalDateRule intervalDateRule(const QString &interval);
// Months first (the day clamped to the new month), then days.
QDate shiftDateByRule(QDate date, int days, int months);

struct ReplayRange {
    qint64 startMs = 0;
    qint64 endMs = 0;
};
// From local midnight of the shifted day to 23:59:59.999 local of `today`.
ReplayRange quickReplayRange(const QString &interval, QDate today);
// "BTCUSDT" when the blueprint names no backtest symbol.
QString replaySymbol(const QString &backtestSymbol);

// The window request for the active blueprint's execution settings; call
// after the blueprint became active and compiled.
BacktestWindowRequest windowRequest(const BlueprintResourceController &root, const BlueprintDocument &document,
                                    QDate today);

} // namespace BlueprintQuickReplay
