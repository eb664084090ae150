#include "strategy/runtime/blueprint_runtime_accounting.h"

#include "strategy/model/blueprint_runtime_state_names.h"
#include "strategy/runtime/blueprint_runtime_values.h"

#include <algorithm>
#include <cmath>

namespace BlueprintRuntimeAccounting {

using BlueprintRuntimeValues::toBool;
using BlueprintRuntimeValues::toDouble;
using BlueprintRuntimeValues::toInt;

namespace {

const QString kCashLower = QStringLiteral("balance.usdt");
const QString kCashUpper = QStringLiteral("balance.USDT");

bool isFlat(double qty)
{
    return !(std::abs(qty) > kFlatQty);
}

double number(const BlueprintRuntimeState &state, const BlueprintRuntimeStateKey &key, double fallback)
{
    return toDouble(state.value(key), fallback);
}

// The value under the first key present and not null.
QCborValue firstPresent(const BlueprintRuntimeState &state, const QString &first, const QString &second)
{
    const QCborValue value = state.value(first);
    return value.isUndefined() || value.isNull() ? state.value(second) : value;
}

bool hasCashKey(const BlueprintRuntimeState &state)
{
    return state.contains(kCashLower) || state.contains(kCashUpper);
}

void writePosition(BlueprintRuntimeState &state, const QString &symbol, double qty, double avgPrice, qint64 openMs)
{
    state.insert(positionKey(symbol, "qty"), qty);
    state.insert(positionKey(symbol, "avgPrice"), avgPrice);
    state.insert(positionKey(symbol, "openTimeMs"), openMs);
}

double applyFillToSpotPosition(qint64 executionMs, BlueprintRuntimeState &state, bool buy, const QString &symbol,
                               double fee, double price, double qty)
{
    const double held = std::max(toDouble(state.value(positionKey(symbol, "qty"))), 0.0);
    const double avg = toDouble(state.value(positionKey(symbol, "avgPrice")), price);
    const QCborValue openValue = state.value(positionKey(symbol, "openTimeMs"));
    const qint64 openMs = toInt(openValue);
    double cash = resolveSpotCashBalance(state);
    if (buy) {
        const double after = held + qty;
        const double newAvg = after > kFlatQty ? (avg * held + price * qty) / after : 0.0;
        writeSpotCashBalance(state, std::max(cash - (fee + price * qty), 0.0));
        writePosition(state, symbol, after, newAvg, !(held > kFlatQty) && after > kFlatQty ? executionMs : openMs);
        return 0.0;
    }
    const double sold = std::min(qty, held);
    if (!(sold > kFlatQty))
        return 0.0;
    const double after = std::max(held - sold, 0.0);
    cash += sold * price - fee;
    writeSpotCashBalance(state, cash);
    const bool open = after > kFlatQty;
    const qint64 keptOpenMs = openValue.isUndefined() || openValue.isNull() ? executionMs : openMs;
    writePosition(state, symbol, after, open ? avg : 0.0, open ? keptOpenMs : 0);
    return (price - avg) * sold;
}

} // namespace

QString positionKey(const QString &symbol, const char *field)
{
    return QStringLiteral("position.") + symbol + u'.' + QLatin1String(field);
}

std::optional<bool> isSpotMarketAsWritten(const QCborValue &type)
{
    static const QCborValue spot(QStringLiteral("spot"));
    static const QCborValue futures(QStringLiteral("futures"));
    if (type == spot)
        return true;
    if (type == futures)
        return false;
    return std::nullopt;
}

bool isSpotRuntimeMarket(const BlueprintRuntimeState &state)
{
    const QCborValue type = state.value(BlueprintRuntimeStateNames::contextMarketType);
    if (const std::optional<bool> spot = isSpotMarketAsWritten(type))
        return *spot;
    return BlueprintRuntimeValues::textOr(type).trimmed().toLower() == u"spot";
}

double resolveBacktestFuturesLeverage(const BlueprintRuntimeState &state)
{
    return std::clamp(number(state, BlueprintRuntimeStateNames::backtestLeverage, 10.0), 1.0, 125.0);
}

double resolveRuntimeFuturesLeverage(const BlueprintRuntimeState &state)
{
    const QCborValue leverage = firstPresent(state, QStringLiteral("context.leverage"),
                                             QStringLiteral("risk.leverage"));
    return std::clamp(toDouble(leverage, 1.0), 1.0, 125.0);
}

double resolveBacktestConfiguredMargin(const BlueprintRuntimeState &state)
{
    const double capital = number(state, QStringLiteral("backtest.initialCapital"), 10000.0);
    const double margin = std::clamp(number(state, QStringLiteral("backtest.margin"), capital), 10.0, 1e9);
    return margin / resolveBacktestFuturesLeverage(state);
}

double resolveEquityBase(const BlueprintRuntimeState &state)
{
    if (state.contains(QStringLiteral("backtest.initialCapital")) && !isSpotRuntimeMarket(state))
        return resolveBacktestConfiguredMargin(state);
    if (const double capital = number(state, QStringLiteral("backtest.initialCapital"), 0.0); capital > 0.0)
        return capital;
    if (const double stored = number(state, QStringLiteral("stats.equityBase"), 0.0); stored > 0.0)
        return stored;
    if (const double cash = toDouble(firstPresent(state, kCashLower, kCashUpper), 10000.0); cash > 0.0)
        return cash;
    return 10000.0;
}

void ensureBacktestSpotCashState(BlueprintRuntimeState &state)
{
    if (!isSpotRuntimeMarket(state) || hasCashKey(state))
        return;
    const bool enabled = toBool(state.value(QStringLiteral("backtest.enabled")),
                                state.contains(QStringLiteral("backtest.initialCapital")));
    if (enabled)
        writeSpotCashBalance(state, number(state, QStringLiteral("backtest.initialCapital"), 10000.0));
}

void ensurePaperSpotCashState(BlueprintRuntimeState &state)
{
    if (isSpotRuntimeMarket(state) && !hasCashKey(state))
        writeSpotCashBalance(state, 10000.0);
}

double resolveSpotCashBalance(BlueprintRuntimeState &state)
{
    ensureBacktestSpotCashState(state);
    return toDouble(firstPresent(state, kCashLower, kCashUpper),
                    number(state, QStringLiteral("backtest.initialCapital"), 0.0));
}

void writeSpotCashBalance(BlueprintRuntimeState &state, double value)
{
    state.insert(kCashLower, value);
    state.insert(kCashUpper, value);
}

double applyFillToPosition(bool spot, qint64 executionMs, BlueprintRuntimeState &state, const QString &side,
                           const QString &symbol, double fee, double fillPrice, double fillQty)
{
    const bool buy = side.toUpper() == u"BUY";
    if (spot)
        return applyFillToSpotPosition(executionMs, state, buy, symbol, fee, fillPrice, fillQty);

    const double before = toDouble(state.value(positionKey(symbol, "qty")));
    const double avg = toDouble(state.value(positionKey(symbol, "avgPrice")), fillPrice);
    const qint64 openMs = toInt(state.value(positionKey(symbol, "openTimeMs")));
    const double direction = buy ? 1.0 : -1.0;
    const double after = before + direction * fillQty;
    if (!isFlat(before) && before * direction < 0.0) {
        const double closed = std::min(std::abs(before), fillQty);
        const double gross = before > 0.0 ? (fillPrice - avg) * closed : (avg - fillPrice) * closed;
        if (isFlat(after))
            writePosition(state, symbol, 0.0, 0.0, 0);
        else if (after * before < 0.0)
            writePosition(state, symbol, after, fillPrice, executionMs);
        else
            writePosition(state, symbol, after, avg, openMs);
        return gross;
    }
    const double newAvg = isFlat(after) ? 0.0 : (std::abs(before) * avg + fillQty * fillPrice) / std::abs(after);
    writePosition(state, symbol, after, newAvg, isFlat(before) && !isFlat(after) ? executionMs : openMs);
    return 0.0;
}

void accumulatePerformanceStats(qint64 executionMs, BlueprintRuntimeState &state, const QString &symbol, double fee,
                                double netPnl, double qtyAfter, double qtyBefore)
{
    const double realized = number(state, QStringLiteral("stats.realizedPnl"), 0.0) + netPnl;
    state.insert(QStringLiteral("stats.realizedPnl"), realized);
    state.insert(QStringLiteral("stats.totalFees"), number(state, QStringLiteral("stats.totalFees"), 0.0) + fee);

    const double base = resolveEquityBase(state);
    const double equity = base + realized;
    state.insert(QStringLiteral("stats.equityBase"), base);
    state.insert(QStringLiteral("stats.equity"), equity);
    const double peak = std::max(number(state, QStringLiteral("stats.equityPeak"), base), equity);
    state.insert(QStringLiteral("stats.equityPeak"), peak);
    const double drawdown = std::abs(peak) > kFlatQty ? std::clamp((peak - equity) / std::abs(peak) * 100.0, 0.0, 100.0)
                                                      : 0.0;
    state.insert(QStringLiteral("stats.maxDrawdownPct"),
                 std::max(number(state, QStringLiteral("stats.maxDrawdownPct"), 0.0), drawdown));

    const QString bucketKey = QStringLiteral("stats.tradeBucketNet.") + symbol;
    if (!isFlat(qtyBefore) || !isFlat(qtyAfter))
        state.insert(bucketKey, number(state, bucketKey, 0.0) + netPnl);
    if (isFlat(qtyBefore))
        return;
    if (!isFlat(qtyAfter) && (qtyAfter > 0.0) == (qtyBefore > 0.0))
        return;
    const double bucket = toDouble(state.take(bucketKey));
    if (bucket > 0.0) {
        state.insert(QStringLiteral("stats.winTrades"), number(state, QStringLiteral("stats.winTrades"), 0.0) + 1.0);
    } else if (bucket < 0.0) {
        state.insert(QStringLiteral("stats.lossTrades"), number(state, QStringLiteral("stats.lossTrades"), 0.0) + 1.0);
        state.insert(QStringLiteral("risk.lastLossMs"), executionMs);
    }
}

} // namespace BlueprintRuntimeAccounting
