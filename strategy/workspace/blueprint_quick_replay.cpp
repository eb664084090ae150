#include "strategy/workspace/blueprint_quick_replay.h"

#include <QDateTime>
#include <QTime>

#include <algorithm>

namespace BlueprintQuickReplay {

IntervalDateRule intervalDateRule(const QString &interval)
{
    const QString value = interval.trimmed();
    if (value == u"1m")
        return {3, 0};
    if (value == u"5m")
        return {15, 0};
    if (value == u"15m")
        return {0, 1};
    if (value == u"30m")
        return {0, 3};
    if (value == u"1h")
        return {0, 6};
    if (value == u"4h" || value == u"1d")
        return {0, 12};
    return {0, 1};
}

QDate shiftDateByRule(QDate date, int days, int months)
{
    if (months != 0) {
        const int total = date.year() * 12 + (date.month() - 1) + months;
        const int year = total >= 0 ? total / 12 : (total - 11) / 12;
        const int month = ((total % 12) + 12) % 12 + 1;
        const int day = std::min(date.day(), QDate(year, month, 1).daysInMonth());
        date = QDate(year, month, day);
    }
    // Whole days on the calendar: a day with a clock change still moves by one date.
    return days != 0 ? date.addDays(days) : date;
}

ReplayRange quickReplayRange(const QString &interval, QDate today)
{
    const IntervalDateRule rule = intervalDateRule(interval);
    const QDateTime end(today, QTime(23, 59, 59, 999));
    const QDateTime start(shiftDateByRule(today, -rule.daysBack, -rule.monthsBack), QTime(0, 0));
    return {start.toMSecsSinceEpoch(), end.toMSecsSinceEpoch()};
}

QString replaySymbol(const QString &backtestSymbol)
{
    const QString symbol = backtestSymbol.trimmed().toUpper();
    return symbol.isEmpty() ? QStringLiteral("BTCUSDT") : symbol;
}

BacktestWindowRequest windowRequest(const BlueprintResourceController &root, const BlueprintDocument &document,
                                    QDate today)
{
    const BlueprintExecutionSettings settings = root.activeExecutionSettings();
    const ReplayRange range = quickReplayRange(settings.interval, today);
    BacktestWindowRequest request;
    request.blueprintId = document.id();
    request.blueprintName = root.blueprintDisplayName(document);
    request.symbol = replaySymbol(root.backtestChartSymbolFor(document.id()));
    request.marketType = settings.marketType;
    request.contractMode = settings.marketType == u"futures" ? settings.contractMode : QString();
    request.interval = settings.interval;
    request.startTimeMs = range.startMs;
    request.endTimeMs = range.endMs;
    request.initialCapital = settings.initialCapital;
    request.leverage = settings.leverage;
    request.margin = settings.margin;
    return request;
}

} // namespace BlueprintQuickReplay
