#include "strategy/backtest/blueprint_backtest_running_stats.h"

#include "strategy/model/blueprint_runtime_state_derived.h"

#include <QCborArray>

#include <algorithm>
#include <cmath>
#include <limits>

namespace BlueprintBacktestRunningStats {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double toDouble(const QCborValue &value, double fallback = 0.0)
{
    if (value.isDouble() || value.isInteger())
        return value.toDouble();
    if (value.isString()) {
        bool ok = false;
        const double parsed = value.toString().trimmed().toDouble(&ok);
        return ok ? parsed : fallback;
    }
    return fallback;
}

qint64 toInt(const QCborValue &value, qint64 fallback)
{
    if (value.isInteger())
        return value.toInteger();
    if (value.isDouble()) {
        const double number = value.toDouble();
        return std::isfinite(number) && std::abs(number) < 9.2e18 ? qint64(number) : fallback;
    }
    if (value.isString()) {
        bool ok = false;
        const qint64 parsed = value.toString().trimmed().toLongLong(&ok);
        return ok ? parsed : fallback;
    }
    return fallback;
}

QList<double> toDoubleList(const QCborValue &value)
{
    QList<double> list;
    for (const QCborValue &element : value.toArray()) {
        const double number = toDouble(element, kNaN);
        if (std::isfinite(number))
            list.append(number);
    }
    return list;
}

// Larger-of and clamping in which a NaN operand stays NaN.
double maxOf(double a, double b)
{
    return std::isnan(a) || std::isnan(b) ? kNaN : std::max(a, b);
}

double clampOf(double value, double low, double high)
{
    return std::isnan(value) ? kNaN : std::clamp(value, low, high);
}

double number(const BlueprintRuntimeState &state, const char *key, double fallback)
{
    return toDouble(state.value(QLatin1String(key)), fallback);
}

} // namespace

bool isSpotBacktestRuntime(const BlueprintRuntimeState &state)
{
    const QCborValue type = state.value(QStringLiteral("context.marketType"));
    return type.isString() && type.toString().trimmed().toLower() == u"spot";
}

double resolveBacktestConfiguredMargin(const BlueprintRuntimeState &state)
{
    const double capital = number(state, "backtest.initialCapital", 10000.0);
    const double margin = clampOf(number(state, "backtest.margin", capital), 10.0, 1e9);
    return margin / clampOf(number(state, "backtest.leverage", 10.0), 1.0, 125.0);
}

double resolveBacktestEquityBase(const BlueprintRuntimeState &state)
{
    if (!isSpotBacktestRuntime(state))
        return resolveBacktestConfiguredMargin(state);
    if (const double capital = number(state, "backtest.initialCapital", 0.0); capital > 0.0)
        return capital;
    if (const double stored = number(state, "stats.equityBase", 0.0); stored > 0.0)
        return stored;
    return 10000.0;
}

double resolveBacktestCurrentPrice(BlueprintRuntimeState &state, const QString &symbol)
{
    static const QString kind = QStringLiteral("series.finite");
    const QString closeKey = QStringLiteral("backtest.close.") + symbol;
    const QString key = state.contains(closeKey) ? closeKey : QStringLiteral("backtest.series.") + symbol;
    std::shared_ptr<const QList<double>> cached = BlueprintRuntimeStateDerived::find<QList<double>>(state, key, kind);
    if (!cached) {
        cached = std::make_shared<const QList<double>>(toDoubleList(state.value(key)));
        BlueprintRuntimeStateDerived::keep(state, key, kind, cached);
    }
    const QList<double> &closes = *cached;
    if (closes.isEmpty())
        return 0.0;
    const qint64 index = toInt(state.value(QStringLiteral("backtest.index")), closes.size() - 1);
    return closes.at(std::clamp<qint64>(index, 0, closes.size() - 1));
}

double resolveBacktestSymbolUnrealizedPnl(BlueprintRuntimeState &state, const QString &symbol)
{
    const double qty = toDouble(state.value(QStringLiteral("position.%1.qty").arg(symbol)));
    const double avg = toDouble(state.value(QStringLiteral("position.%1.avgPrice").arg(symbol)));
    const double price = resolveBacktestCurrentPrice(state, symbol);
    if (!(std::abs(qty) > 1e-7) || !(avg > 0.0) || !(price > 0.0))
        return 0.0;
    if (isSpotBacktestRuntime(state))
        return qty > 0.0 ? (price - avg) * qty : 0.0;
    return qty > 0.0 ? (price - avg) * qty : (avg - price) * std::abs(qty);
}

double resolveBacktestAggregateUnrealizedPnl(BlueprintRuntimeState &state)
{
    double sum = 0.0;
    for (const QString &key : state.keys()) {
        if (!key.startsWith(u"position.") || !key.endsWith(u".qty"))
            continue;
        const QStringList parts = key.split(u'.');
        if (parts.size() >= 3)
            sum += resolveBacktestSymbolUnrealizedPnl(state, parts.at(1));
    }
    return sum;
}

double updateRealtimeBacktestStats(BlueprintRuntimeState &state)
{
    const double base = resolveBacktestEquityBase(state);
    const double realized = number(state, "stats.realizedPnl", 0.0);
    const double unrealized = resolveBacktestAggregateUnrealizedPnl(state);
    state.insert(QStringLiteral("stats.unrealizedPnl"), unrealized);
    state.insert(QStringLiteral("stats.equityBase"), base);
    const double equity = base + realized + unrealized;
    state.insert(QStringLiteral("stats.equity"), equity);
    const double peak = maxOf(number(state, "stats.equityPeak", base), equity);
    state.insert(QStringLiteral("stats.equityPeak"), peak);
    const double drawdown = std::abs(peak) > 1e-7 ? clampOf((peak - equity) / std::abs(peak) * 100.0, 0.0, 100.0) : 0.0;
    state.insert(QStringLiteral("stats.maxDrawdownPct"), maxOf(number(state, "stats.maxDrawdownPct", 0.0), drawdown));
    if (isSpotBacktestRuntime(state)) {
        state.insert(QStringLiteral("stats.marginBalance"), equity);
        state.insert(QStringLiteral("stats.liquidated"), false);
    } else {
        const double margin = resolveBacktestConfiguredMargin(state) + realized + unrealized;
        state.insert(QStringLiteral("stats.marginBalance"), margin);
        state.insert(QStringLiteral("stats.liquidated"), margin <= 1e-7);
    }
    return equity;
}

} // namespace BlueprintBacktestRunningStats
