#include "strategy/model/blueprint_runtime_market_snapshot.h"

#include "strategy/runtime/blueprint_runtime_timeframe.h"

QString BlueprintRuntimeMarketSnapshot::ohlcvKey(const QString &interval, qint64 limit, const QString &symbol)
{
    const QString trimmed = interval.trimmed();
    const QString intervalPart = BlueprintRuntimeTimeframe::isMonthTimeframe(trimmed) ? trimmed : trimmed.toLower();
    return symbol.toUpper() + u'|' + intervalPart + u'|' + QString::number(limit);
}
