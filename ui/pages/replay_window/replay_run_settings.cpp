#include "ui/pages/replay_window/replay_run_settings.h"

#include "ui/pages/replay_window/replay_support.h"

#include <algorithm>

void ReplayRunSettings::applyArguments(const ReplayWindowArgs &args)
{
    selectedSymbol.set(args.symbol.trimmed().toUpper());
    selectedMarketType.set(ReplayValues::normalizeMarketType(args.marketType));
    selectedContractMode.set(args.contractMode.trimmed());
    const QString interval = args.interval.trimmed();
    selectedInterval.set(interval.isEmpty() ? QStringLiteral("15m") : interval);
    selectedStartTimeMs.set(args.startTimeMs);
    selectedEndTimeMs.set(args.endTimeMs);
    selectedInitialCapital.set(args.initialCapital);
    selectedMargin.set(args.margin > 0 ? args.margin : args.initialCapital);
    selectedLeverage.set(args.leverage > 0 ? args.leverage : 10.0);
}

QString ReplayRunSettings::effectiveMarketType() const
{
    return ReplayValues::normalizeMarketType(selectedMarketType());
}

void ReplayRunSettings::setSymbol(const QString &symbol)
{
    const QString value = symbol.trimmed().toUpper();
    if (!value.isEmpty())
        selectedSymbol.set(value);
}

void ReplayRunSettings::setMarketType(const QString &marketType)
{
    const QString value = ReplayValues::normalizeMarketType(marketType);
    if (value == effectiveMarketType())
        return;
    selectedMarketType.set(value);
    if (value == u"futures") {
        if (selectedContractMode().trimmed().isEmpty())
            selectedContractMode.set(QStringLiteral("USDT"));
    } else {
        selectedContractMode.set(QString());
    }
}

void ReplayRunSettings::setInterval(const QString &interval)
{
    const QString value = interval.trimmed();
    if (!value.isEmpty())
        selectedInterval.set(value);
}

void ReplayRunSettings::setDateRange(std::optional<qint64> startTimeMs, std::optional<qint64> endTimeMs)
{
    qint64 start = startTimeMs.value_or(selectedStartTimeMs());
    qint64 end = endTimeMs.value_or(selectedEndTimeMs());
    if (m_rule == RangeRule::order) {
        const qint64 low = std::min(start, end);
        end = std::max(start, end);
        start = low;
    } else if (start > end) {
        // The range collapses onto the value the user just picked.
        if (startTimeMs)
            end = start;
        else if (endTimeMs)
            start = end;
        else
            end = start;
    }
    selectedStartTimeMs.set(start);
    selectedEndTimeMs.set(end);
}

void ReplayRunSettings::setInitialCapital(double value)
{
    if (value > 0)
        selectedInitialCapital.set(value);
}

void ReplayRunSettings::setMargin(double value)
{
    if (value > 0)
        selectedMargin.set(value);
}

void ReplayRunSettings::setLeverage(double value)
{
    if (value > 0)
        selectedLeverage.set(value);
}

void ReplayRunSettings::setFeePercent(double value)
{
    if (value >= 0)
        selectedFeePercent.set(value);
}

void ReplayRunSettings::listenAll(SubscriptionBag &bag, const std::function<void()> &callback) const
{
    const auto any = [callback](const auto &) { callback(); };
    bag << selectedSymbol.listen(any) << selectedMarketType.listen(any) << selectedContractMode.listen(any)
        << selectedInterval.listen(any) << selectedStartTimeMs.listen(any) << selectedEndTimeMs.listen(any)
        << selectedInitialCapital.listen(any) << selectedMargin.listen(any) << selectedLeverage.listen(any)
        << selectedFeePercent.listen(any);
}
